#include "config/components.h"

#include <algorithm>
#include <string>

#include "config/block.h"
#include "config/ini_helper.h"
#include "device/print_driver.h"
#include "platform/kernel/module.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "platform/text/wide.h"

namespace qv::config {

bool GetComponentPath(HANDLE printer, WCHAR** path, const WCHAR* fileName) {
  if (!path) return false;
  *path = nullptr;
  if (!printer) return false;
  qv::device::PrintDriver driver(printer);
  std::u16string found;
  if (fileName) {
    if (!driver.FindDependentFile(fileName, found) || found.empty()) return false;
  } else {
    for (const std::u16string& file : driver.GetDependentFileList()) {
      // Driver files are often named in upper case (QVCST130.DLL), so ".dll" matches in any case.
      if (qv::text::ToUpper(file).find(u".DLL") == std::u16string::npos) continue;
      std::size_t slash = file.find_last_of(u'\\');
      found = file.substr(0, slash == std::u16string::npos ? 0 : slash);
      break;
    }
    if (found.empty()) return false;
  }
  WCHAR* copy = AllocateText(found.size() + 1);
  if (!copy) return false;
  found.copy(copy, found.size());
  *path = copy;
  return true;
}

bool IsDriverDependentFile(HANDLE printer, WCHAR* name) {
  if (!printer || !name) return false;
  std::vector<std::u16string> files = DriverDependentFiles(printer);
  if (files.empty()) return false;
  for (WCHAR* p = name; *p; ++p) *p = qv::text::ToUpper(*p);
  for (const std::u16string& file : files)
    if (qv::text::ToUpper(file).find(name) != std::u16string::npos) return true;
  return false;
}

void LoadResourceComponent(CQVCommon& object, HANDLE printer) {
  std::u16string name = ComponentFileName(printer, kResourceComponentKey, kResourceComponentDefault);
  WCHAR* path = nullptr;
  std::u16string file;
  if (GetComponentPath(printer, &path, name.c_str())) file = path;
  else file = name.substr(0, 255);  // the system's library search may still find it
  FreeBlock(path);
  if (object.resourceComponent) return;
  HMODULE module = LoadLibraryExW(file.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (!module) return;
  object.resourceComponent = module;
  object.resourceComponentLoadedHere = 1;
}

}  // namespace qv::config
