#include "config/printer_lists.h"

#include <string>

#include "config/block.h"
#include "platform/kernel/debug.h"
#include "platform/spooler/spooler.h"
#include "platform/text/utf.h"
#include "platform/win/last_error.h"

namespace qv::config {
namespace {

constexpr int kRepeats = 4;
constexpr const char16_t* kPort = u"LPT1:";

struct ListQuery {
  WORD capability;
  std::size_t elementBytes;
  std::size_t extraBytes;     // beyond count elements
  bool repeatCount;           // only the paper names repeat the count query
  const char* diagnosticName;  // null: no diagnostic text
};

void Diagnostic(const std::string& text) { OutputDebugStringW(qv::text::FromUtf8(text).c_str()); }

int QueryList(const ListQuery& q, const WCHAR* printer, const DEVMODEW* devMode, DWORD* count, BYTE** out,
              DeviceCapabilitiesProc proc) {
  if (!proc) proc = &DeviceCapabilitiesW;
  if (out) *out = nullptr;
  if (!count || !out) return 0;
  int n = proc(printer, kPort, q.capability, nullptr, devMode);
  for (int i = 0; q.repeatCount && n == -1 && i < kRepeats; ++i) n = proc(printer, kPort, q.capability, nullptr, devMode);
  // Any negative count is a failed query; it must never size a block.
  if (n < 0) return 0;
  BYTE* block = AllocateBlock(static_cast<std::size_t>(n) * q.elementBytes + q.extraBytes);
  if (!block) return 0;
  auto* output = reinterpret_cast<LPWSTR>(block);
  int filled = proc(printer, kPort, q.capability, output, devMode);
  if (filled == -1 && q.diagnosticName)
    Diagnostic(std::string("\nCQVCommon::") + q.diagnosticName + "(2)::- " + std::to_string(GetLastError()) + " ");
  for (int i = 0; filled == -1 && i < kRepeats; ++i) {
    filled = proc(printer, kPort, q.capability, output, devMode);
    if (!q.diagnosticName) continue;
    if (filled == -1) Diagnostic("\n" + std::to_string(GetLastError()) + " ");
    else Diagnostic("DeviceCapabilities Passed");
  }
  if (filled == -1) {
    FreeBlock(block);
    return 0;
  }
  *count = static_cast<DWORD>(n);
  *out = block;
  return 1;
}

constexpr std::size_t kNameBytes = 128;  // 64 UTF-16 units

}  // namespace

int BGetPaperNames(const WCHAR* printer, const DEVMODEW* devMode, DWORD* count, WCHAR** block,
                   DeviceCapabilitiesProc proc) {
  return QueryList({DC_PAPERNAMES, kNameBytes, kNameBytes, true, nullptr}, printer, devMode, count,
                   reinterpret_cast<BYTE**>(block), proc);
}

int BGetPaperSizeIndices(const WCHAR* printer, const DEVMODEW* devMode, DWORD* count, WORD** block,
                         DeviceCapabilitiesProc proc) {
  return QueryList({DC_PAPERS, 2, 2, false, "BGetPaperSizeIndices"}, printer, devMode, count,
                   reinterpret_cast<BYTE**>(block), proc);
}

int BGetMediaTypeNames(const WCHAR* printer, DWORD* count, WCHAR** block, DeviceCapabilitiesProc proc) {
  return QueryList({DC_MEDIATYPENAMES, kNameBytes, kNameBytes, false, "BGetMediaTypeNames"}, printer, nullptr, count,
                   reinterpret_cast<BYTE**>(block), proc);
}

int BGetMediaTypeIndices(const WCHAR* printer, DWORD* count, DWORD** block, DeviceCapabilitiesProc proc) {
  return QueryList({DC_MEDIATYPES, 4, 4, false, "BGetMediaTypeIndices"}, printer, nullptr, count,
                   reinterpret_cast<BYTE**>(block), proc);
}

}  // namespace qv::config
