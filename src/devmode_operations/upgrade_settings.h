// UpgradeSettingsInfo: carries paper-source (tray) and media-type numbers of converted records
// across a driver upgrade, by name.
//
// The previous driver release left its numbered tray and media names in the printer data
// ("QVTrayCount"/"QVTRAYINFOREGDATA", "QVMediaCount"/"QVMEDIAINFOREGDATA"). The first
// conversion of an old record in the spooler saves them as the "Previous" lists under
// "PrinterDriverData\UpgradeInfo" and sets "SaveState" to 0xFFFFFFFF. Another component of
// the driver writes the "Current" lists and sets "SaveState" to 0x00010021; only then are
// numbers translated (previous number -> name -> current number).
//
// Lists under "PrinterDriverData\UpgradeInfo\Previous" and "...\Current": "TrayCount",
// "MediaCount" (REG_DWORD), "TrayIndices", "MediaIndices" (REG_BINARY, one little-endian u32
// per entry), "TrayNames", "MediaNames" (REG_MULTI_SZ, in the order of the numbers).
//
// An object lives within one device-mode call that converted a record. Every spooler failure
// is a false answer; nothing is reported and the merge goes on unchanged.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "devmode/oem_devmode.h"
#include "platform/ddk/devmode.h"
#include "platform/win/types.h"

namespace qv::config {
class CQVRenderCommon;
}

namespace qv::devmode {

inline constexpr const WCHAR* kUpgradeInfoKey = u"PrinterDriverData\\UpgradeInfo";
inline constexpr const WCHAR* kUpgradePreviousKey = u"PrinterDriverData\\UpgradeInfo\\Previous";
inline constexpr const WCHAR* kUpgradeCurrentKey = u"PrinterDriverData\\UpgradeInfo\\Current";
inline constexpr const WCHAR* kSaveStateValue = u"SaveState";
inline constexpr DWORD kSaveStatePreviousSaved = 0xFFFFFFFF;
inline constexpr DWORD kSaveStateCurrentInPlace = 0x00010021;

enum class UpgradeListKind { Media, Trays };
enum class UpgradeListSide { Previous, Current };
struct UpgradeList {
  UpgradeListKind kind;
  UpgradeListSide side;
};

class UpgradeSettingsInfo {
 public:
  // common must be present for the lists to be saved; it is not otherwise used.
  explicit UpgradeSettingsInfo(qv::config::CQVRenderCommon* common) : common_(common) {}
  virtual ~UpgradeSettingsInfo() = default;
  UpgradeSettingsInfo(const UpgradeSettingsInfo&) = delete;
  UpgradeSettingsInfo& operator=(const UpgradeSettingsInfo&) = delete;

  // In the spooler's own process (spoolsv.exe), once per printer: marks the previous lists as
  // saved and saves them; when both were saved, deletes the previous release's four values.
  // Nothing happens without a printer, for version 0, or when "SaveState" already holds the
  // version, 0xFFFFFFFF or 0x00010021 (the current lists are in place).
  void RecordUpgrade(HANDLE printer, DWORD version);

  // When "SaveState" is 0x00010021 and all four lists load: translates the public
  // dmDefaultSource and dmMediaType and the record's paper sources and media types (pairs B to
  // H, extraSource, the page rules in use) to the current numbering. paperASource,
  // paperFSource, paperAMedia and paperHMedia keep their numbers.
  void ApplyUpgrade(HANDLE printer, DEVMODEW* publicDM, OEMDevMode* record);

  // The steps, public for tests.
  bool SaveUpgradeList(UpgradeListKind kind);
  bool LoadUpgradeLists();
  bool LoadUpgradeList(UpgradeList list);
  LONG TranslateIndex(UpgradeListKind kind, LONG number, LONG fallback) const;
  LONG TranslateSource(LONG value, LONG fallback) const;
  void SetPrinter(HANDLE printer) { printer_ = printer; }

 private:
  qv::config::CQVRenderCommon* common_;
  HANDLE printer_ = nullptr;
  std::map<LONG, std::u16string> previousMedia_;
  std::map<std::u16string, LONG> currentMedia_;
  std::map<LONG, std::u16string> previousTrays_;
  std::map<std::u16string, LONG> currentTrays_;
  std::mutex saveStateLock_;
};

}  // namespace qv::devmode
