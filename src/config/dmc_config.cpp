#include "config/dmc_config.h"

#include "config/block.h"
#include "platform/win/errors.h"
#include "platform/spooler/spooler.h"

namespace qv::config {

bool ReadDuplexItem(HANDLE printer, WCHAR** text) {
  if (!text) return false;
  *text = nullptr;
  constexpr const char16_t* kKey = u"DMCDriverData\\Printing\\DevModeItems";
  DWORD type = 0, needed = 0;
  if (GetPrinterDataExW(printer, kKey, u"Duplex", &type, nullptr, 0, &needed) != ERROR_MORE_DATA) return false;
  // Twice the size and a terminator more: the text is terminated whatever the stored bytes hold.
  BYTE* block = AllocateBlock(std::size_t{needed} * 2 + 2);
  if (!block) return false;
  if (GetPrinterDataExW(printer, kKey, u"Duplex", &type, block, needed, &needed) != ERROR_SUCCESS) {
    FreeBlock(block);
    return false;
  }
  *text = reinterpret_cast<WCHAR*>(block);
  return true;
}

}  // namespace qv::config
