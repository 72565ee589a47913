#include "config/app_flags.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "platform/kernel/module.h"
#include "platform/kernel/version_info.h"
#include "platform/text/case.h"
#include "platform/text/codepage.h"
#include "platform/text/utf.h"
#include "platform/text/wide.h"

namespace qv::config {
namespace {

// Rows that carry another pair of version fields (15, 16, 22, 25) or lower-case letters (3, 14,
// 27, 29, 30) never match; they stay because the table is the program's record of known programs.
constexpr AppTableRow kAppTable[] = {
    {u"QUARKXPRESS", -1, -1, kMatchByBaseName, 0x00000020},
    {u"PHOTOED", -1, -1, kMatchByBaseName, 0x00000020},
    {u"QW", -1, -1, kMatchByBaseName, 0x00000020},
    {u"qw", -1, -1, kMatchByBaseName, 0x00000020},
    {u"QUARKXPRESS PASSPORT", -1, -1, kMatchByBaseName, 0x00000020},
    {u"EXCEL", -1, -1, kMatchByBaseName, 0x80008000},
    {u"PHOTOPNT", -1, -1, kMatchByBaseName, 0x00001000},
    {u"PHOTOSHP", -1, -1, kMatchByBaseName, 0x200B0001},
    {u"PHOTOSHOP", -1, -1, kMatchByBaseName, 0x200B0001},
    {u"POWERPNT", -1, -1, kMatchByBaseName, 0x80001000},
    {u"ACRORD32", -1, -1, kMatchByBaseName, 0x00040200},
    {u"SPLWOW64", -1, -1, kMatchByBaseName, 0x00040200},
    {u"ACROBAT", -1, -1, kMatchByBaseName, 0x0E020000},
    {u"ACAD", -1, -1, kMatchByBaseName, 0x00000100},
    {u"devcaps2", -1, -1, kMatchByBaseName, 0x00010000},
    {u"NOTEPAD", 0x0003000A, -1, kMatchByBaseName, 0x0C000002},
    {u"NOTEPAD", 0x0003000B, 0x0000FFFF, kMatchByBaseName, 0x0C000002},
    {u"CORELDRW", -1, -1, kMatchByBaseName, 0x0C032090},
    {u"SPOOLSV", -1, -1, kMatchByBaseName, 0x20004000},
    {u"WINWORD", -1, -1, kMatchByBaseName, 0x9C000200},
    {u"MSPUB", -1, -1, kMatchByBaseName, 0x80000000},
    {u"MSACCESS", -1, -1, kMatchByBaseName, 0x10000200},
    {u"ADOBE_IL", 0x00040000, 0, kMatchByBaseName, 0x0C210000},
    {u"FREEHAND 8", -1, -1, kMatchByBaseName, 0x00010018},
    {u"FREEHAND 9", -1, -1, kMatchByBaseName, 0x00010018},
    {u"ILLUSTRA", 0x0004000A, 0, kMatchByBaseName, 0x0C210021},
    {u"ILLUSTRA", -1, -1, kMatchByBaseName, 0x00010021},
    {u"ImageReady", -1, -1, kMatchByBaseName, 0x00010000},
    {u"MAPINFOW", -1, -1, kMatchByBaseName, 0x00010000},
    {u"VectorWorks Viewer", -1, -1, kMatchByBaseName, 0x00010000},
    {u"InDesign", -1, -1, kMatchByBaseName, 0x00010000},
    {u"OUTLOOK", -1, -1, kMatchByBaseName, 0x40000000},
    {u"HWPVIEW", -1, -1, kMatchByBaseName, 0x00000010},
    {u"HWP", -1, -1, kMatchByBaseName, 0x00000010},
};
static_assert(std::size(kAppTable) == 34);

bool VersionFieldsMatch(const AppTableRow& row) {
  return (row.version1 == -1 && row.version2 == -1) || (row.version1 == 0 && (row.version2 == -1 || row.version2 == 0));
}

DWORD FindFlags(const AppTableRow* table, DWORD rows, std::u16string_view baseName) {
  for (DWORD i = 0; i < rows; ++i) {
    const AppTableRow& row = table[i];
    if ((row.matchKind & kMatchByBaseName) && VersionFieldsMatch(row) && baseName == row.baseName) return row.flags;
  }
  return 0;
}

std::once_flag g_factoryInstalled;

}  // namespace

const AppTableRow* AppTable(DWORD* rowCount) {
  if (rowCount) *rowCount = std::size(kAppTable);
  return kAppTable;
}

CTarvelAppFlags::CTarvelAppFlags() : table(kAppTable), rowCount(std::size(kAppTable)) {}

std::u16string CTarvelAppFlags::ProcessName() const { return qv::text::FromUtf8(fileNameUtf8); }

bool InitAppFlags(CTarvelAppFlags& flags) {
  flags.cachedFlags = -2;
  WCHAR path[260] = {};
  DWORD length = GetModuleFileNameW(nullptr, path, 260);
  if (length == 0 || length >= 260) return false;
  std::u16string_view full(path, length);
  std::size_t slash = full.find_last_of(u'\\');
  if (slash == std::u16string_view::npos) return false;
  std::u16string_view fileName = full.substr(slash + 1);
  std::string utf8 = qv::text::ToUtf8(fileName);
  std::size_t dot = fileName.find_last_of(u'.');
  if (utf8.size() >= sizeof flags.fileNameUtf8 || dot == std::u16string_view::npos) return false;
  qv::text::CopyBounded(flags.fileNameUtf8, sizeof flags.fileNameUtf8, utf8);
  flags.baseNameUpper = qv::text::ToUpper(fileName.substr(0, dot));
  qv::text::CopyBounded(flags.modulePath, 260, full);
  return ReadFileDescription(flags);
}

bool ReadFileDescription(CTarvelAppFlags& flags) {
  DWORD size = GetFileVersionInfoSizeW(flags.modulePath, nullptr);
  if (size == 0) return false;
  std::u16string block(size / 2 + 1, u'\0');  // 2-byte aligned, as the values in it are read
  if (!GetFileVersionInfoW(flags.modulePath, 0, size, block.data())) return false;
  LPVOID value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), u"\\", &value, &length)) return false;
  WORD language = 1033, codePage = 1252;
  if (VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
    const auto* pair = static_cast<const WORD*>(value);
    language = pair[0];
    codePage = pair[1];
  }
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string key = u"\\StringFileInfo\\";
  for (WORD part : {language, codePage})
    for (int shift = 12; shift >= 0; shift -= 4) key += kHex[(part >> shift) & 0xF];
  key += u"\\FileDescription";
  if (VerQueryValueW(block.data(), key.c_str(), &value, &length) && value) {
    std::u16string_view text(static_cast<const WCHAR*>(value), length);
    flags.fileDescription = std::u16string(text.substr(0, std::min<std::size_t>(text.find(u'\0'), 259)));
  }
  return true;
}

DWORD GetFlags(CTarvelAppFlags& flags) {
  if (LONG cached = flags.cachedFlags.load(std::memory_order_relaxed); cached != -2) return static_cast<DWORD>(cached);
  if (!flags.baseNameUpper || !flags.table || flags.rowCount == 0) return 0;
  DWORD found = FindFlags(flags.table, flags.rowCount, *flags.baseNameUpper);
  flags.cachedFlags.store(static_cast<LONG>(found), std::memory_order_relaxed);
  return found;
}

DWORD GetFlagsByName(const CTarvelAppFlags& flags, const char* name) {
  if (!name || !flags.table) return 0;
  int needed = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
  if (needed <= 0) return 0;
  std::u16string wide(static_cast<std::size_t>(needed), u'\0');
  if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide.data(), needed) <= 0) return 0;
  wide.resize(static_cast<std::size_t>(needed - 1));
  std::size_t dot = wide.find_last_of(u'.');
  if (dot != std::u16string::npos) wide = qv::text::ToUpper(wide.substr(0, dot));
  return FindFlags(flags.table, flags.rowCount, wide);
}

void InstallAppFlagsFactory() {
  std::call_once(g_factoryInstalled, [] {
    qv::device::Environment::Instance().SetAppFlagsFactory([]() -> std::unique_ptr<qv::device::AppFlagsHolder> {
      auto flags = std::make_unique<CTarvelAppFlags>();
      InitAppFlags(*flags);
      return flags;
    });
  });
}

CTarvelAppFlags* GetAppFlags() {
  InstallAppFlagsFactory();
  return dynamic_cast<CTarvelAppFlags*>(qv::device::Environment::Instance().GetAppFlags());
}

}  // namespace qv::config
