#include "devmode_operations/upgrade_settings.h"

#include <cstring>
#include <vector>

#include "device/driver_environment.h"
#include "devmode_operations/program_facts.h"
#include "devmode_operations/upgrade_list.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler.h"
#include "platform/win/errors.h"

namespace qv::devmode {

namespace {

struct ListNames {
  const WCHAR* oldCount;  // the previous release's plain printer data
  const WCHAR* oldList;
  DWORD width;
  const WCHAR* count;  // below the list's key
  const WCHAR* indices;
  const WCHAR* names;
};
constexpr ListNames kMediaNames{u"QVMediaCount", u"QVMEDIAINFOREGDATA", kMediaNameWidth,
                                u"MediaCount",   u"MediaIndices",       u"MediaNames"};
constexpr ListNames kTrayNames{u"QVTrayCount", u"QVTRAYINFOREGDATA", kTrayNameWidth,
                               u"TrayCount",   u"TrayIndices",       u"TrayNames"};

const ListNames& NamesOf(UpgradeListKind kind) { return kind == UpgradeListKind::Media ? kMediaNames : kTrayNames; }
const WCHAR* KeyOf(UpgradeListSide side) {
  return side == UpgradeListSide::Previous ? kUpgradePreviousKey : kUpgradeCurrentKey;
}

// A 4-byte value: plain printer data without key, else below the key.
bool ReadNumber(HANDLE printer, const WCHAR* key, const WCHAR* name, DWORD* value) {
  DWORD type = 0, needed = 0;
  *value = 0;
  const DWORD rc = key ? GetPrinterDataExW(printer, key, name, &type, reinterpret_cast<BYTE*>(value), sizeof *value, &needed)
                       : GetPrinterDataW(printer, name, &type, reinterpret_cast<BYTE*>(value), sizeof *value, &needed);
  return rc == ERROR_SUCCESS;
}

// A whole value below key whose size query answers ERROR_MORE_DATA with the expected type.
bool ReadWhole(HANDLE printer, const WCHAR* key, const WCHAR* name, DWORD expectedType, std::vector<BYTE>* out) {
  DWORD type = 0, needed = 0;
  if (GetPrinterDataExW(printer, key, name, &type, nullptr, 0, &needed) != ERROR_MORE_DATA) return false;
  if (type != expectedType) return false;
  out->assign(needed, 0);
  DWORD read = 0;
  if (GetPrinterDataExW(printer, key, name, &type, out->data(), needed, &read) != ERROR_SUCCESS) return false;
  return read == needed;
}

}  // namespace

void UpgradeSettingsInfo::RecordUpgrade(HANDLE printer, DWORD version) {
  if (!printer || version == 0 || !InSpoolersOwnProcess()) return;
  printer_ = printer;
  {
    std::lock_guard lock(saveStateLock_);
    DWORD state = 0;
    const bool read = ReadNumber(printer, kUpgradeInfoKey, kSaveStateValue, &state);
    // Once the current lists are confirmed (0x00010021) the upgrade is complete: writing
    // 0xFFFFFFFF over it would switch the translation off for good, since the previous
    // release's values are gone by then.
    if ((read && (state == version || state == kSaveStateCurrentInPlace)) || state == kSaveStatePreviousSaved) {
      printer_ = nullptr;
      return;
    }
    const DWORD saved = kSaveStatePreviousSaved;
    if (SetPrinterDataExW(printer, kUpgradeInfoKey, kSaveStateValue, REG_DWORD, reinterpret_cast<const BYTE*>(&saved),
                          sizeof saved) != ERROR_SUCCESS) {
      printer_ = nullptr;
      return;
    }
  }
  if (SaveUpgradeList(UpgradeListKind::Media) && SaveUpgradeList(UpgradeListKind::Trays)) {
    for (const WCHAR* name : {kMediaNames.oldCount, kMediaNames.oldList, kTrayNames.oldCount, kTrayNames.oldList}) {
      if (qv::device::DeletePrinterDataValue(printer, name) != ERROR_SUCCESS) break;
    }
  }
  printer_ = nullptr;
}

bool UpgradeSettingsInfo::SaveUpgradeList(UpgradeListKind kind) {
  if (!printer_ || !common_) return false;
  const ListNames& names = NamesOf(kind);
  DWORD count = 0;
  if (!ReadNumber(printer_, nullptr, names.oldCount, &count) || count == 0) return false;

  DWORD type = 0, size = 0;
  if (GetPrinterDataW(printer_, names.oldList, &type, nullptr, 0, &size) != ERROR_MORE_DATA) return false;
  if (size == 0 || type != REG_BINARY) return false;
  std::vector<BYTE> value(size, 0);
  DWORD read = 0;
  if (GetPrinterDataW(printer_, names.oldList, &type, value.data(), size, &read) != ERROR_SUCCESS || read != size) {
    return false;
  }
  // The count is checked against the value before it is kept: an outside count cannot make
  // the lists larger than the value could describe.
  const ParsedUpgradeList list = ParseUpgradeList(value, count, names.width);
  if (list.count == 0) return false;
  if (SetPrinterDataExW(printer_, kUpgradePreviousKey, names.count, REG_DWORD,
                        reinterpret_cast<const BYTE*>(&list.count), sizeof list.count) != ERROR_SUCCESS) {
    return false;
  }
  if (SetPrinterDataExW(printer_, kUpgradePreviousKey, names.indices, REG_BINARY,
                        reinterpret_cast<const BYTE*>(list.numbers.data()),
                        static_cast<DWORD>(list.numbers.size() * sizeof(LONG))) != ERROR_SUCCESS) {
    return false;
  }
  std::unique_ptr<BYTE[]> block;
  DWORD blockSize = 0;
  if (!BuildMultiSz(list.names.data(), list.count, list.width, &block, &blockSize)) return false;
  return SetPrinterDataExW(printer_, kUpgradePreviousKey, names.names, REG_MULTI_SZ, block.get(), blockSize) ==
         ERROR_SUCCESS;
}

bool UpgradeSettingsInfo::LoadUpgradeLists() {
  DWORD state = 0;
  if (!ReadNumber(printer_, kUpgradeInfoKey, kSaveStateValue, &state) || state != kSaveStateCurrentInPlace) return false;
  for (UpgradeList list : {UpgradeList{UpgradeListKind::Media, UpgradeListSide::Previous},
                           UpgradeList{UpgradeListKind::Media, UpgradeListSide::Current},
                           UpgradeList{UpgradeListKind::Trays, UpgradeListSide::Previous},
                           UpgradeList{UpgradeListKind::Trays, UpgradeListSide::Current}}) {
    if (!LoadUpgradeList(list)) return false;
  }
  return true;
}

bool UpgradeSettingsInfo::LoadUpgradeList(UpgradeList list) {
  const ListNames& names = NamesOf(list.kind);
  const WCHAR* key = KeyOf(list.side);
  DWORD count = 0;
  if (!ReadNumber(printer_, key, names.count, &count) || count == 0) return false;
  std::vector<BYTE> indices, multiSz;
  if (!ReadWhole(printer_, key, names.indices, REG_BINARY, &indices) || indices.empty()) return false;
  if (!ReadWhole(printer_, key, names.names, REG_MULTI_SZ, &multiSz)) return false;

  // Names and numbers in parallel, to the empty name that ends the multi-string; never beyond
  // either value (a name must end inside the block, a number lie inside the indices).
  const std::size_t units = multiSz.size() / sizeof(WCHAR);
  const std::size_t numbers = indices.size() / sizeof(DWORD);
  std::size_t at = 0;
  for (DWORD i = 0; i < count && i < numbers; ++i) {
    std::u16string name;
    bool terminated = false;
    for (; at < units; ++at) {
      WCHAR c;
      std::memcpy(&c, multiSz.data() + at * sizeof c, sizeof c);
      if (c == 0) {
        terminated = true;
        ++at;
        break;
      }
      name.push_back(c);
    }
    if (!terminated || name.empty()) break;
    LONG number;
    std::memcpy(&number, indices.data() + i * sizeof number, sizeof number);
    const bool previous = list.side == UpgradeListSide::Previous;
    if (list.kind == UpgradeListKind::Media) {
      previous ? (void)previousMedia_.emplace(number, name) : (void)currentMedia_.emplace(name, number);
    } else {
      previous ? (void)previousTrays_.emplace(number, name) : (void)currentTrays_.emplace(name, number);
    }
  }
  return true;
}

LONG UpgradeSettingsInfo::TranslateIndex(UpgradeListKind kind, LONG number, LONG fallback) const {
  if (number == 0) return 0;
  if (number < 0) return fallback;
  const auto& previous = kind == UpgradeListKind::Media ? previousMedia_ : previousTrays_;
  const auto& current = kind == UpgradeListKind::Media ? currentMedia_ : currentTrays_;
  if (previous.empty() || current.empty()) return fallback;
  const auto name = previous.find(number);
  if (name == previous.end()) return fallback;
  const auto translated = current.find(name->second);
  return translated == current.end() ? fallback : translated->second;
}

LONG UpgradeSettingsInfo::TranslateSource(LONG value, LONG fallback) const {
  if (value == 0) return 0;
  if (value < 0) return fallback;
  // 1 to 1000 are tray numbers; above that, 1000 plus a media number.
  if (value <= 1000) return TranslateIndex(UpgradeListKind::Trays, value, fallback);
  const LONG media = TranslateIndex(UpgradeListKind::Media, value - 1000, fallback);
  return media == fallback ? fallback : media + 1000;
}

void UpgradeSettingsInfo::ApplyUpgrade(HANDLE printer, DEVMODEW* publicDM, OEMDevMode* record) {
  if (!printer || !publicDM || !record) return;
  printer_ = printer;
  if (!LoadUpgradeLists()) {
    printer_ = nullptr;
    return;
  }
  auto source = [this](DWORD value, LONG fallback) {
    return static_cast<DWORD>(TranslateSource(static_cast<LONG>(value), fallback));
  };
  auto media = [this](DWORD value, LONG fallback) {
    return static_cast<DWORD>(TranslateIndex(UpgradeListKind::Media, static_cast<LONG>(value), fallback));
  };
  OEMDevMode& r = *record;
  const LONG f = TranslateSource(static_cast<LONG>(r.paperASource), DMBIN_FORMSOURCE);
  const LONG publicSource = TranslateSource(publicDM->dmDefaultSource, f);
  publicDM->dmDefaultSource = publicSource >= 0x10000 ? DMBIN_FORMSOURCE : static_cast<SHORT>(publicSource);
  for (DWORD* s : {&r.paperBSource, &r.paperCSource, &r.paperDSource, &r.extraSource, &r.paperESource, &r.paperGSource,
                   &r.paperHSource}) {
    *s = source(*s, f);
  }
  const LONG m = TranslateIndex(UpgradeListKind::Media, static_cast<LONG>(r.paperAMedia), DMMEDIA_STANDARD);
  publicDM->dmMediaType = media(publicDM->dmMediaType, m);
  for (DWORD* t : {&r.paperBMedia, &r.paperCMedia, &r.paperDMedia, &r.paperEMedia, &r.paperFMedia, &r.paperGMedia}) {
    *t = media(*t, m);
  }
  for (PageRule& rule : r.pageRules) {
    if (rule.ruleInUse == 0) continue;
    rule.ruleSource = source(rule.ruleSource, f);
    rule.ruleMedia = media(rule.ruleMedia, m);
  }
  printer_ = nullptr;
}

}  // namespace qv::devmode
