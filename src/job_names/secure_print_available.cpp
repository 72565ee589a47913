#include "job_names/secure_print_available.h"

#include <memory>

#include "platform/spooler/spooler.h"
#include "platform/win/errors.h"

namespace qv::inject {

bool IsSecurePrintAvailable(HANDLE printer) {
  if (printer == nullptr) return false;
  DWORD type = 0, disabled = 0, needed = 0;
  if (GetPrinterDataW(printer, u"DisableSecurePrinting", &type,
                      reinterpret_cast<LPBYTE>(&disabled), sizeof disabled, &needed) == ERROR_SUCCESS &&
      disabled != 0)
    return false;

  const WCHAR* key = u"PrinterDriverData\\JCTData";
  const WCHAR* value = u"SecurePrintKeyProviders";
  needed = 0;
  const DWORD sized = GetPrinterDataExW(printer, key, value, &type, nullptr, 0, &needed);
  if (sized != ERROR_MORE_DATA) return sized == ERROR_SUCCESS;
  auto text = std::make_unique<BYTE[]>(needed);
  return GetPrinterDataExW(printer, key, value, &type, text.get(), needed, &needed) == ERROR_SUCCESS;
}

}  // namespace qv::inject
