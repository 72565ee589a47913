// DeviceCapabilitiesW: the printer's paper and media lists, and what its default device mode
// says of itself.
#include <algorithm>
#include <cstring>

#include "platform/machine/current.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/store.h"
#include "platform/text/utf.h"

namespace qv::spooler {
namespace {

struct ListEntry {
  DWORD id;
  std::u16string name;
};

std::vector<ListEntry> PrinterList(Db& db, const std::string& printerUpper, const char* kind) {
  std::vector<ListEntry> list;
  auto q = db.Prepare("SELECT id, name FROM printer_papers WHERE printer_upper = ? AND kind = ? ORDER BY idx");
  q.Bind(1, printerUpper).Bind(2, std::string_view(kind));
  while (q.Step()) list.push_back({static_cast<DWORD>(q.Int(0)), text::FromUtf8(q.Text(1))});
  return list;
}

template <class T>
void WriteIds(const std::vector<ListEntry>& list, LPWSTR out) {
  auto* p = reinterpret_cast<BYTE*>(out);
  for (const ListEntry& e : list) {
    T id = static_cast<T>(e.id);
    std::memcpy(p, &id, sizeof id);
    p += sizeof id;
  }
}

// Names of CCHPAPERNAME units each: zero-filled, and terminated unless the name fills them.
void WriteNames(const std::vector<ListEntry>& list, LPWSTR out) {
  for (const ListEntry& e : list) {
    std::size_t n = std::min<std::size_t>(e.name.size(), CCHPAPERNAME);
    std::memset(out, 0, CCHPAPERNAME * sizeof(WCHAR));
    std::memcpy(out, e.name.data(), n * sizeof(WCHAR));
    out += CCHPAPERNAME;
  }
}

int DevModeCapability(const PrinterRow& printer, WORD capability) {
  auto dm = WholeDevMode(printer.devMode);
  if (dm.empty()) return -1;
  DEVMODEW head{};
  std::memcpy(&head, dm.data(), std::min(dm.size(), sizeof head));
  switch (capability) {
    case DC_SIZE:
      return head.dmSize;
    case DC_EXTRA:
      return head.dmDriverExtra;
    case DC_VERSION:
      return head.dmSpecVersion;
    case DC_DRIVER:
      return head.dmDriverVersion;
    case DC_FIELDS:
      return static_cast<int>(head.dmFields);
  }
  return -1;
}

}  // namespace
}  // namespace qv::spooler

using namespace qv::spooler;

int DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR /*pPort*/, WORD fwCapability, LPWSTR pOutput,
                        const DEVMODEW* /*pDevMode*/) {
  return Guard<int>(-1, [&]() -> int {
    auto db = qv::machine::CurrentDatabase();
    if (!db) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return -1;
    }
    auto lock = db->Lock();
    auto printer = FindPrinter(*db, qv::text::View(pDevice));
    if (!printer) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return -1;
    }
    const bool papers = fwCapability == DC_PAPERS || fwCapability == DC_PAPERNAMES;
    const bool media = fwCapability == DC_MEDIATYPES || fwCapability == DC_MEDIATYPENAMES;
    if (!papers && !media) {
      int answer = DevModeCapability(*printer, fwCapability);
      if (answer < 0) SetLastError(ERROR_NOT_SUPPORTED);
      return answer;
    }
    auto list = PrinterList(*db, printer->nameUpper, papers ? "paper" : "media");
    if (pOutput) {
      switch (fwCapability) {
        case DC_PAPERS:
          WriteIds<WORD>(list, pOutput);
          break;
        case DC_MEDIATYPES:
          WriteIds<DWORD>(list, pOutput);
          break;
        default:
          WriteNames(list, pOutput);
          break;
      }
    }
    return static_cast<int>(list.size());
  });
}
