#include "devmode/program_facts.h"

#include "device/environment.h"
#include "platform/spooler/spooler.h"
#include "platform/text/wide.h"
#include "platform/win/errors.h"

namespace qv::devmode {

// Until the application flags are linked in, the program is unknown.
ProgramFacts CurrentProgram() { return {}; }

DWORD FlagsOfProgram(std::string_view) { return 0; }

bool DuplexFixedByConfiguration(HANDLE printer) {
  DWORD type = 0, needed = 0;
  const WCHAR* key = u"DMCDriverData\\Printing\\DevModeItems";
  if (GetPrinterDataExW(printer, key, u"Duplex", &type, nullptr, 0, &needed) != ERROR_MORE_DATA) return false;
  std::u16string text(needed / 2 + 1, u'\0');
  if (GetPrinterDataExW(printer, key, u"Duplex", &type, reinterpret_cast<BYTE*>(text.data()), needed, &needed) !=
      ERROR_SUCCESS) {
    return false;
  }
  return lstrcmpiW(text.c_str(), u"TRUE") == 0;
}

bool InSpoolerProcess() {
  qv::device::Environment& environment = qv::device::Environment::Instance();
  return environment.IsSpoolerByAppFlags() || environment.IsIsolationHostByAppFlags();
}

}  // namespace qv::devmode
