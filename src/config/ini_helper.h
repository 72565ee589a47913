// The printer driver's INI file and its section "ComponentFiles", which names the driver's
// component libraries.
#pragma once

#include <string>
#include <vector>

#include "platform/win/types.h"

namespace qv::config {

inline constexpr std::size_t kComponentNameUnits = 30;  // buffer of a component file name

// A short-lived value object.
class CTarvelIniHelper {
 public:
  virtual ~CTarvelIniHelper() = default;
  WCHAR iniPath[260] = {};  // full path as the driver's file list spells it; empty until found
};

// The first dependent file of the printer's driver whose name contains ".INI" (upper-cased).
bool FindDriverIni(CTarvelIniHelper& reader, HANDLE printer);
// out (kComponentNameUnits) receives the key's value in "ComponentFiles", or defaultName when
// the key is missing or empty. A value of 29 units or more may have been cut: out then
// receives the default and the answer is false. False too without key, default or INI path,
// or with a default longer than 30 units.
bool GetComponentFile(const CTarvelIniHelper& reader, WCHAR* out, const WCHAR* defaultName, const WCHAR* key);

// The dependent files of the printer's driver record (each cut at 259 units), in order.
std::vector<std::u16string> DriverDependentFiles(HANDLE printer);

// The name of a component: the INI file's value of key for the printer, else defaultName.
std::u16string ComponentFileName(HANDLE printer, const WCHAR* key, const WCHAR* defaultName);

}  // namespace qv::config
