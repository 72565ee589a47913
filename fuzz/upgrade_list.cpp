// Arbitrary previous-release lists ("QVTRAYINFOREGDATA" / "QVMEDIAINFOREGDATA") with arbitrary
// counts saved by SaveUpgradeList on a printer of a machine. Input: the count (4 bytes, little
// endian), one byte whose low bit picks media or trays, then the value. Whatever it holds, the
// saved names must load back as a multi-string of names within the list's width.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "config/common.h"
#include "devmode_operations/upgrade_list.h"
#include "devmode_operations/upgrade_settings.h"
#include "platform/machine/current.h"
#include "platform/machine/machine.h"
#include "platform/spooler/spooler.h"

namespace {

constexpr const char16_t* kPrinter = u"QV Fuzz";

// The folder goes when the process ends.
struct FuzzFolder {
  FuzzFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvfuzz-upgrade-XXXXXX").string();
    if (!mkdtemp(pattern.data())) abort();
    root = pattern;
  }
  ~FuzzFolder() {
    qv::machine::UseMachine(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root;
};

std::shared_ptr<qv::machine::Machine> FuzzMachine() {
  static FuzzFolder folder;
  static std::shared_ptr<qv::machine::Machine> machine = [] {
    auto m = qv::machine::Machine::Create(folder.root);
    m->AddPrinter({.name = kPrinter, .port = u"IP_10.0.0.7", .driver = u"QV Universal PS"});
    return m;
  }();
  return machine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  auto machine = FuzzMachine();
  qv::machine::UseMachine(machine);
  DWORD count;
  std::memcpy(&count, data, 4);
  const bool media = data[4] & 1;
  const std::vector<BYTE> value(data + 5, data + size);
  machine->SetPrinterData(kPrinter, u"", media ? u"QVMediaCount" : u"QVTrayCount", 4, qv::machine::EncodeDword(count));
  machine->SetPrinterData(kPrinter, u"", media ? u"QVMEDIAINFOREGDATA" : u"QVTRAYINFOREGDATA", 3, value);

  HANDLE printer = nullptr;
  if (!OpenPrinterW(kPrinter, &printer, nullptr)) abort();
  qv::config::CQVRenderCommon common;
  qv::devmode::UpgradeSettingsInfo info(&common);
  info.SetPrinter(printer);
  const bool saved = info.SaveUpgradeList(media ? qv::devmode::UpgradeListKind::Media : qv::devmode::UpgradeListKind::Trays);
  ClosePrinter(printer);
  if (!saved) return 0;

  const auto names = machine->PrinterData(kPrinter, qv::devmode::kUpgradePreviousKey, media ? u"MediaNames" : u"TrayNames");
  const auto indices = machine->PrinterData(kPrinter, qv::devmode::kUpgradePreviousKey, media ? u"MediaIndices" : u"TrayIndices");
  const auto saved_count = machine->PrinterData(kPrinter, qv::devmode::kUpgradePreviousKey, media ? u"MediaCount" : u"TrayCount");
  if (!names || !indices || !saved_count) __builtin_trap();
  DWORD kept;
  std::memcpy(&kept, saved_count->data.data(), 4);
  const DWORD width = media ? qv::devmode::kMediaNameWidth : qv::devmode::kTrayNameWidth;
  // Never more entries than the value could hold, names within the width, a final terminator.
  if (kept > value.size() / qv::devmode::kMinimumEntryBytes || indices->data.size() != 4u * kept) __builtin_trap();
  const std::vector<BYTE>& block = names->data;
  if (block.size() < 2 || block.size() % 2 || block[block.size() - 1] || block[block.size() - 2]) __builtin_trap();
  std::size_t run = 0;
  for (std::size_t i = 0; i + 1 < block.size(); i += 2) {
    run = (block[i] || block[i + 1]) ? run + 1 : 0;
    if (run >= width) __builtin_trap();
  }
  return 0;
}
