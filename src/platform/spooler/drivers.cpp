// Printer drivers: GetPrinterDriverW and GetPrinterDriverDirectoryW/A.
#include <algorithm>

#include "platform/machine/current.h"
#include "platform/spooler/handles.h"
#include "platform/spooler/record_block.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/store.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"

namespace qv::spooler {
namespace {

using text::FromUtf8;

constexpr std::u16string_view kDefaultEnvironment = u"Windows x64";
constexpr std::u16string_view kDriversRoot = u"C:\\Windows\\System32\\spool\\drivers\\";

struct Environment {
  std::u16string_view name;
  std::u16string_view folder;
};
constexpr Environment kEnvironments[] = {
    {u"Windows x64", u"x64"},     {u"Windows NT x86", u"W32X86"}, {u"Windows IA64", u"IA64"},
    {u"Windows ARM64", u"ARM64"}, {u"Windows 4.0", u"WIN40"},
};

// The environment named (null: this machine's), or null with ERROR_INVALID_ENVIRONMENT.
const Environment* FindEnvironment(LPCWSTR name) {
  std::u16string_view wanted = name ? text::View(name) : kDefaultEnvironment;
  for (const Environment& e : kEnvironments)
    if (text::EqualsNoCase(e.name, wanted)) return &e;
  SetLastError(ERROR_INVALID_ENVIRONMENT);
  return nullptr;
}

std::u16string DriverDirectory(const Environment& e) { return std::u16string(kDriversRoot) + std::u16string(e.folder); }

// A driver file as stored (a bare name in the version folder, or a full path) as a full path.
std::u16string DriverFile(const std::u16string& dir, DWORD version, const std::u16string& file) {
  if (file.empty() || file.find_first_of(u"\\:") != std::u16string::npos) return file;
  return dir + u"\\" + FromUtf8(std::to_string(version)) + u"\\" + file;
}

}  // namespace
}  // namespace qv::spooler

using namespace qv::spooler;

BOOL GetPrinterDriverW(HANDLE hPrinter, LPCWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                       LPDWORD pcbNeeded) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    auto h = PrinterOf(hPrinter);
    if (!h) return FALSE;
    if (Level != 3) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    const Environment* env = FindEnvironment(pEnvironment);
    if (!env) return FALSE;
    auto db = qv::machine::CurrentDatabase();
    RecordBlock block;
    {
      auto lock = OptionalLock(db);
      auto printer = db ? LoadPrinter(*db, h->nameUpper) : std::nullopt;
      if (!printer) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
      }
      const std::string driverUpper = Upper(printer->driver), environment = qv::text::ToUtf8(env->name);
      auto rows = db->Query(
          "SELECT name, version, driver_path, data_file, config_file, help_file, dependent_files, monitor_name, "
          "default_datatype FROM drivers WHERE name_upper = ? AND environment = ? COLLATE NOCASE",
          {driverUpper, environment});
      if (rows->empty()) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return FALSE;
      }
      const qv::machine::Row& q = rows->front();
      const std::u16string dir = DriverDirectory(*env);
      const DWORD version = static_cast<DWORD>(q.Int(1));
      auto file = [&](int column) { return DriverFile(dir, version, qv::text::FromUtf8(q.Text(column))); };
      // Dependent files: each terminated, the list ended by an empty text.
      std::u16string dependents;
      std::u16string stored = qv::text::FromUtf8(q.Text(6));
      for (std::size_t start = 0; start < stored.size();) {
        std::size_t end = std::min(stored.find(u'\n', start), stored.size());
        if (end > start) dependents += DriverFile(dir, version, stored.substr(start, end - start)) + u'\0';
        start = end + 1;
      }
      block.Add(DRIVER_INFO_3W{.cVersion = version});
      block.Text(&DRIVER_INFO_3W::pName, qv::text::FromUtf8(q.Text(0)));
      block.Text(&DRIVER_INFO_3W::pEnvironment, env->name);
      block.Text(&DRIVER_INFO_3W::pDriverPath, file(2));
      block.Text(&DRIVER_INFO_3W::pDataFile, file(3));
      block.Text(&DRIVER_INFO_3W::pConfigFile, file(4));
      block.Text(&DRIVER_INFO_3W::pHelpFile, file(5));
      block.Text(&DRIVER_INFO_3W::pDependentFiles, dependents);  // Text adds the closing terminator
      block.Text(&DRIVER_INFO_3W::pMonitorName, qv::text::FromUtf8(q.Text(7)));
      block.Text(&DRIVER_INFO_3W::pDefaultDataType, qv::text::FromUtf8(q.Text(8)));
    }
    return AnswerBlock(block, pDriverInfo, cbBuf, pcbNeeded);
  });
}

BOOL GetPrinterDriverDirectoryW(LPCWSTR pName, LPCWSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                DWORD cbBuf, LPDWORD pcbNeeded) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    if (Level != 1) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    auto db = qv::machine::CurrentDatabase();
    {
      auto lock = OptionalLock(db);
      if (!db || !IsLocalServer(*db, qv::text::View(pName))) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return FALSE;
      }
    }
    const Environment* env = FindEnvironment(pEnvironment);
    if (!env) return FALSE;
    std::vector<BYTE> bytes = qv::machine::EncodeString(DriverDirectory(*env));
    return AnswerBytes(bytes, pDriverDirectory, cbBuf, pcbNeeded);
  });
}

BOOL GetPrinterDriverDirectoryA(LPCSTR pName, LPCSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory, DWORD cbBuf,
                                LPDWORD pcbNeeded) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    // Server and environment names are ASCII; the answer is an ASCII path.
    std::u16string name, environment;
    if (pName) name = qv::text::FromUtf8(pName);
    if (pEnvironment) environment = qv::text::FromUtf8(pEnvironment);
    std::vector<BYTE> wide;
    DWORD needed = 0;
    if (!GetPrinterDriverDirectoryW(pName ? name.c_str() : nullptr, pEnvironment ? environment.c_str() : nullptr,
                                    Level, nullptr, 0, &needed) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
      return FALSE;
    wide.resize(needed);
    if (!GetPrinterDriverDirectoryW(pName ? name.c_str() : nullptr, pEnvironment ? environment.c_str() : nullptr,
                                    Level, wide.data(), needed, &needed))
      return FALSE;
    std::vector<BYTE> narrow;
    for (std::size_t i = 0; i + 1 < wide.size(); i += 2) narrow.push_back(wide[i]);
    return AnswerBytes(narrow, pDriverDirectory, cbBuf, pcbNeeded);
  });
}
