#include "config/ini_helper.h"

#include <algorithm>

#include "device/printer_identity.h"
#include "platform/ddk/spooler_records.h"
#include "platform/kernel/profile.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "platform/text/wide.h"

namespace qv::config {

std::vector<std::u16string> DriverDependentFiles(HANDLE printer) {
  std::vector<std::u16string> files;
  qv::device::Block block;
  if (!qv::device::GetDriverInfo3(printer, block) || block.size < sizeof(DRIVER_INFO_3W)) return files;
  const auto* begin = reinterpret_cast<const WCHAR*>(block.data.get());
  const auto* end = reinterpret_cast<const WCHAR*>(block.data.get() + block.size);
  const WCHAR* name = block.As<DRIVER_INFO_3W>()->pDependentFiles;
  // The multi-string lies inside the block; never read past its end.
  if (!name || name < begin || name >= end) return files;
  while (name < end && *name) {
    const WCHAR* next = name;
    while (next < end && *next) ++next;
    files.emplace_back(name, std::min<std::size_t>(next - name, 259));
    name = next + 1;
  }
  return files;
}

bool FindDriverIni(CTarvelIniHelper& reader, HANDLE printer) {
  for (const std::u16string& file : DriverDependentFiles(printer)) {
    if (qv::text::ToUpper(file).find(u".INI") != std::u16string::npos) {
      // The driver's own spelling: the path is found without a case-insensitive search of
      // every folder on the way.
      qv::text::CopyBounded(reader.iniPath, 260, file);
      return true;
    }
  }
  return false;
}

bool GetComponentFile(const CTarvelIniHelper& reader, WCHAR* out, const WCHAR* defaultName, const WCHAR* key) {
  if (!out || !key || !defaultName || !reader.iniPath[0] || qv::text::Length(defaultName) > kComponentNameUnits)
    return false;
  WCHAR value[kComponentNameUnits] = {};
  DWORD length =
      GetPrivateProfileStringW(u"ComponentFiles", key, defaultName, value, kComponentNameUnits, reader.iniPath);
  // A key present but empty ("Component_R_B=") names no file: it counts as absent.
  if (length == 0) {
    qv::text::CopyBounded(out, kComponentNameUnits, defaultName);
    return true;
  }
  if (length != kComponentNameUnits - 1) {
    qv::text::CopyBounded(out, kComponentNameUnits, value);
    return true;
  }
  qv::text::CopyBounded(out, kComponentNameUnits, defaultName);
  return false;
}

std::u16string ComponentFileName(HANDLE printer, const WCHAR* key, const WCHAR* defaultName) {
  CTarvelIniHelper reader;
  WCHAR name[kComponentNameUnits] = {};
  if (FindDriverIni(reader, printer) && GetComponentFile(reader, name, defaultName, key)) return name;
  return defaultName;
}

}  // namespace qv::config
