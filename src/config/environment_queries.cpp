#include "config/environment_queries.h"

#include "config/block.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/text/wide.h"

namespace qv::config {
namespace {
constexpr std::size_t kUrlUnits = 260;
}  // namespace

bool OpenUrlInBrowser(const WCHAR* address) {
  WCHAR* buffer = AllocateText(kUrlUnits);
  if (!buffer) return false;
  bool opened = false;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, u"http\\shell\\open\\command", 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD bytes = static_cast<DWORD>((kUrlUnits - 1) * 2);
    LONG read = RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &bytes);
    RegCloseKey(key);
    // A command longer than the buffer is still a registered command.
    bool registered = (read == ERROR_SUCCESS && buffer[0] != 0) || (read == ERROR_MORE_DATA && bytes > 2);
    if (registered) {
      qv::text::CopyBounded(buffer, kUrlUnits, u"http://");
      qv::text::AppendBounded(buffer, kUrlUnits, address);
      opened = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"open", buffer, nullptr, nullptr, SW_SHOWNORMAL)) > 32;
    }
  }
  FreeBlock(buffer);
  return opened;
}

bool IsBorderlessForm(const WCHAR* formName) {
  if (!formName) return false;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Quenvalle\\QV Unidrv\\Borderless Forms", 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  BYTE data[260];
  DWORD bytes = sizeof data;
  bool found = RegQueryValueExW(key, formName, nullptr, nullptr, data, &bytes) == ERROR_SUCCESS;
  RegCloseKey(key);
  return found;
}

}  // namespace qv::config
