// The emulated machine: a folder with drive_c/ and machine.db. This is the setup API that tests
// and tools use to make machines and put printers, registry values, users and files in them.
// The platform's Windows functions act on the process's current machine (see current.h).
//
// Every write is one transaction; two processes on one machine see each other's writes.
// All names compare without regard to case, as on Windows. Errors throw MachineError.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/confined_open.h"
#include "platform/machine/db.h"
#include "platform/win/types.h"

namespace qv::machine {

// The roots of the registry as stored. HKEY_CURRENT_USER is HKU\<SID of the current user>
// and HKEY_CLASSES_ROOT is HKLM\SOFTWARE\Classes.
enum class Hive { LocalMachine, CurrentUser, Users, ClassesRoot };

// Registry value types (REG_*), repeated here so the setup API needs no Windows header.
enum class ValueType : DWORD {
  None = 0, String = 1, ExpandString = 2, Binary = 3, Dword = 4, DwordBigEndian = 5, Link = 6,
  MultiString = 7, Qword = 11,
};

struct RegistryValue {
  DWORD type = 0;
  std::vector<BYTE> data;
};

// Encoders of typed values into their stored bytes (UTF-16LE texts with terminators).
QV_PLATFORM_API std::vector<BYTE> EncodeString(std::u16string_view text);
QV_PLATFORM_API std::vector<BYTE> EncodeMultiString(const std::vector<std::u16string>& texts);
QV_PLATFORM_API std::vector<BYTE> EncodeDword(DWORD value);

struct TimeZone {
  // As TIME_ZONE_INFORMATION: UTC = local + bias (minutes). Transition rules are month, day of
  // week (0 Sunday), week of month (1-5, 5 = last) and hour; month 0 means no daylight time.
  LONG bias = 0;
  std::u16string standardName = u"Coordinated Universal Time";
  LONG standardBias = 0;
  std::u16string daylightName = u"Coordinated Universal Time";
  LONG daylightBias = 0;
  WORD standardMonth = 0, standardDayOfWeek = 0, standardWeek = 0, standardHour = 0;
  WORD daylightMonth = 0, daylightDayOfWeek = 0, daylightWeek = 0, daylightHour = 0;
};

struct OsVersion {
  DWORD major = 10;
  DWORD minor = 0;
  DWORD build = 19045;
  DWORD platformId = 2;  // VER_PLATFORM_WIN32_NT
  std::u16string servicePack;
};

struct User {
  std::u16string name;
  std::u16string domain;
  std::u16string sid;  // "S-1-5-21-..."
  int kind = 1;         // SID_NAME_USE: 1 user, 2 group, 4 alias, 5 well-known group
  // SIDs of the groups the account belongs to, in the order the directory lists them.
  std::vector<std::u16string> memberOf;
};

struct Driver {
  std::u16string name;
  std::u16string environment = u"Windows x64";
  DWORD version = 3;
  // File names in the driver folder (C:\Windows\System32\spool\drivers\x64\3) or full paths.
  std::u16string driverPath, dataFile, configFile, helpFile;
  std::vector<std::u16string> dependentFiles;
  std::u16string monitorName;
  std::u16string defaultDatatype = u"RAW";
};

struct Port {
  std::u16string name;
  std::u16string monitor = u"Standard TCP/IP Port";
  std::u16string description = u"Standard TCP/IP Port";
  DWORD type = 0x1 | 0x2;  // PORT_TYPE_WRITE | PORT_TYPE_READ
};

struct Form {
  std::u16string name;
  DWORD flags = 1;  // FORM_BUILTIN
  LONG width = 0, height = 0;  // thousandths of a millimetre
  LONG left = 0, top = 0, right = 0, bottom = 0;  // imageable area
};

struct PaperEntry {
  WORD id = 0;
  std::u16string name;
};

struct Printer {
  std::u16string name;
  std::u16string server;  // empty: the local machine
  std::u16string shareName;
  std::u16string port;
  std::u16string driver;
  std::u16string comment, location, sepFile;
  std::u16string printProcessor = u"winprint";
  std::u16string datatype = u"RAW";
  std::u16string parameters;
  DWORD attributes = 0x40;  // PRINTER_ATTRIBUTE_LOCAL
  DWORD priority = 1, defaultPriority = 0, startTime = 0, untilTime = 0, status = 0;
  std::vector<BYTE> devMode;  // the default DEVMODEW (with its private part), or empty
  std::vector<PaperEntry> papers;
  std::vector<PaperEntry> mediaTypes;
};

struct Job {
  DWORD id = 0;  // 0: the next free id
  std::u16string printer;
  std::u16string machineName = u"\\\\QVHOST";
  std::u16string userName = u"alice";
  std::u16string document = u"Document";
  std::u16string notifyName;
  std::u16string datatype = u"RAW";
  std::u16string printProcessor = u"winprint";
  std::u16string parameters;
  std::u16string driverName;
  std::u16string statusText;
  DWORD status = 0, priority = 1, position = 1, startTime = 0, untilTime = 0, totalPages = 0,
        size = 0, time = 0, pagesPrinted = 0;
  // Submission time in UTC, 'YYYY-MM-DD hh:mm:ss.mmm'; empty: now.
  std::string submitted;
};

// The printer's own registry key below HKLM.
QV_PLATFORM_API std::u16string PrinterKeyPath(std::u16string_view printer);

class QV_PLATFORM_API Machine {
 public:
  // Makes a new machine in root (created if missing; refused when it already holds one).
  static std::shared_ptr<Machine> Create(const std::filesystem::path& root);
  // Opens an existing machine. A folder that is no machine or a damaged database throws.
  static std::shared_ptr<Machine> Open(const std::filesystem::path& root);
  ~Machine();

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path DriveC() const { return root_ / "drive_c"; }
  Db& Database() { return *db_; }

  // Settings (computer name, user, ...). Names below; values are texts.
  void SetSetting(std::string_view name, std::string_view value);
  std::optional<std::string> Setting(std::string_view name);
  std::string SettingOr(std::string_view name, std::string_view fallback);
  // Changes whenever this object writes a setting, and differs between machine objects, so a
  // caller may keep a setting that the process treats as fixed (the ANSI code page) until then.
  std::uint64_t SettingsStamp() const { return settingsStamp_.load(std::memory_order_acquire); }

  void SetComputerName(std::u16string_view name);
  // Makes the user known (with its SID) and the machine's current user.
  void SetCurrentUser(const User& user);
  // Makes the user's profile folders (C:\Users\NAME\AppData\Local\Temp, ...\Roaming) beneath
  // the machine; a name is no way out of it.
  void MakeProfileFolders(std::u16string_view userName);
  // Makes the account known, or replaces it (with its group memberships).
  void AddUser(const User& user);
  // The user account of that name, compared without regard to case as Windows compares account
  // names (its groups are not read); nullopt when there is none.
  std::optional<User> FindUser(std::u16string_view name);
  // Whether an account of that SID is known.
  bool HasUser(std::u16string_view sid);
  void SetOsVersion(const OsVersion& version);
  void SetUiLanguage(LANGID language);
  void SetCountry(int countryCode);  // LOCALE_ICOUNTRY, e.g. 1 USA, 49 Germany, 81 Japan
  void SetLocale(LCID locale);       // user default locale, e.g. 0x0409
  void SetAnsiCodePage(UINT codePage);
  void SetTimeZone(const TimeZone& zone);
  // Fixes the clock (UTC, 'YYYY-MM-DD hh:mm:ss.mmm') so that output is repeatable; empty: real.
  void SetFixedTime(std::string_view utc);
  // The process image path that processes of this machine report unless they set their own.
  void SetProcessImagePath(std::u16string_view windowsPath);
  void SetEnvironment(std::u16string_view name, std::u16string_view value);

  // Registry. keyPath is relative to the hive, e.g. u"SOFTWARE\\Quenvalle".
  void SetRegistryValue(Hive hive, std::u16string_view keyPath, std::u16string_view name, DWORD type,
                        std::span<const BYTE> data);
  void SetRegistryString(Hive hive, std::u16string_view keyPath, std::u16string_view name, std::u16string_view value);
  void SetRegistryDword(Hive hive, std::u16string_view keyPath, std::u16string_view name, DWORD value);
  std::optional<RegistryValue> RegistryValueOf(Hive hive, std::u16string_view keyPath, std::u16string_view name);
  void CreateRegistryKey(Hive hive, std::u16string_view keyPath, bool isVolatile = false);
  bool RegistryKeyExists(Hive hive, std::u16string_view keyPath);
  void DeleteRegistryKey(Hive hive, std::u16string_view keyPath);

  // Spooler.
  void AddDriver(const Driver& driver);
  void AddPort(const Port& port);
  void AddForm(const Form& form);
  // Adds the printer (its driver and port are added when unknown, with defaults) and makes
  // its registry key. A printer of that name is replaced.
  void AddPrinter(const Printer& printer);
  void AddPrintProcessorDatatype(std::u16string_view processor, std::u16string_view datatype);
  // Printer data: key empty means "PrinterDriverData" (what GetPrinterDataW reads).
  void SetPrinterData(std::u16string_view printer, std::u16string_view key, std::u16string_view name, DWORD type,
                      std::span<const BYTE> data);
  std::optional<RegistryValue> PrinterData(std::u16string_view printer, std::u16string_view key,
                                           std::u16string_view name);
  // Adds a job record. Ids are never given twice on a machine (the highest ever given is kept
  // in the setting last_job_id), so the spool file named after a job's id is that job's alone.
  DWORD AddJob(const Job& job);
  // Removes a job: its spool file first, then its record, so that no new job can take the id
  // and its file's name while the old file is still there. False when there is no such job.
  bool RemoveJob(DWORD jobId);
  // Removes the jobs that a process left spooling when it ended without ending them (killed):
  // still spooling, with a spool file that no living process holds. Jobs made through AddJob
  // without a spool file are not judged. Answers the ids removed.
  std::vector<DWORD> RemoveOrphanedJobs();
  // The Windows path of a job's spool file (MachineError for no job).
  std::u16string JobSpoolFile(DWORD jobId);
  // Bytes that WritePrinter put into a job's spool file.
  std::vector<BYTE> JobSpoolData(DWORD jobId);
  // The same bytes handed to `sink` in blocks of up to 1 MB, never all in memory; the count of
  // bytes, or nullopt when the job or its spool file cannot be read (MachineError for no job).
  std::optional<std::uint64_t> CopyJobSpoolData(DWORD jobId, const std::function<void(std::span<const BYTE>)>& sink);
  // The job's spool file opened for reading, while the spooler may still append to it (empty
  // when the job has no spool file that can be read; MachineError for no job).
  kernel::UniqueFd OpenJobSpoolData(DWORD jobId);

  // Devices that answer SCSI pass-through (DeviceIoControl) at a device path.
  void AddScsiDevice(std::u16string_view devicePath, std::span<const BYTE> inquiry);

  // Files in drive_c, by Windows path (C:\...), opened beneath drive_c as the kernel's file
  // functions open them (a link that leads out of the machine is refused). Folders are created
  // as needed. A reserved device name ("NUL", "COM1.txt") is refused (MachineError).
  void WriteFile(std::u16string_view windowsPath, std::span<const BYTE> data);
  void WriteTextFile(std::u16string_view windowsPath, std::string_view text);
  // Writes a new file beside the old one and renames it into place, so that a process that has
  // the old file open or mapped (a loaded module) keeps reading the old bytes, and nobody ever
  // sees a half-written file.
  void ReplaceFile(std::u16string_view windowsPath, std::span<const BYTE> data);
  // Removes the temporaries that ReplaceFile of this path left beside it in processes that
  // are gone (an interrupted install); answers how many.
  int RemoveReplaceLeftovers(std::u16string_view windowsPath);
  // Appends to an existing file.
  void AppendFile(std::u16string_view windowsPath, std::span<const BYTE> data);
  std::optional<std::vector<BYTE>> ReadFile(std::u16string_view windowsPath);
  // A file's bytes handed to `sink` in blocks of up to 1 MB; the count, or nullopt when it
  // cannot be read.
  std::optional<std::uint64_t> ReadFileBlocks(std::u16string_view windowsPath,
                                              const std::function<void(std::span<const BYTE>)>& sink);
  // Removes a file (a link itself); false when there is none.
  bool RemoveFile(std::u16string_view windowsPath);
  // The host path of a Windows path in this machine (nullopt when outside it or a device name).
  // Only a name: the files of a machine are opened through the functions above.
  std::optional<std::filesystem::path> HostPath(std::u16string_view windowsPath);

  // Restarts the machine: volatile registry keys vanish.
  void Restart();

 private:
  Machine(std::filesystem::path root, std::unique_ptr<Db> db);
  std::filesystem::path root_;
  std::unique_ptr<Db> db_;
  std::atomic<std::uint64_t> settingsStamp_;
};

// Setting names.
namespace setting {
inline constexpr std::string_view kComputerName = "computer_name";
inline constexpr std::string_view kUserSid = "user_sid";
inline constexpr std::string_view kOsMajor = "os_major";
inline constexpr std::string_view kOsMinor = "os_minor";
inline constexpr std::string_view kOsBuild = "os_build";
inline constexpr std::string_view kOsPlatform = "os_platform";
inline constexpr std::string_view kOsServicePack = "os_service_pack";
inline constexpr std::string_view kUiLanguage = "ui_language";
inline constexpr std::string_view kCountry = "country";
inline constexpr std::string_view kLocale = "locale";
inline constexpr std::string_view kAnsiCodePage = "ansi_code_page";
inline constexpr std::string_view kTimeZone = "time_zone";  // JSON of TimeZone
inline constexpr std::string_view kFixedTime = "fixed_time";
inline constexpr std::string_view kProcessImage = "process_image";
inline constexpr std::string_view kClusterNode = "cluster_node";  // "1": fake cluster libraries answer
// "1": the machine's user is a standard user, so printer data can only be written through a
// printer handle opened for administration (as with a printer's default security).
inline constexpr std::string_view kStandardUser = "standard_user";
// The highest job id the machine has given (see Machine::AddJob).
inline constexpr std::string_view kLastJobId = "last_job_id";
}  // namespace setting

}  // namespace qv::machine
