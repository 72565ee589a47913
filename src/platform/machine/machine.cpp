#include "platform/machine/machine.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/kernel/environment.h"
#include "platform/kernel/machine_path.h"
#include "platform/kernel/paths.h"
#include "platform/machine/registry_names.h"
#include "platform/machine/registry_store.h"
#include "platform/machine/schema.h"
#include "platform/machine/spool_file.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"

namespace qv::machine {

namespace fs = std::filesystem;
using text::FromUtf8;
using text::ToUtf8;

namespace {

constexpr std::u16string_view kComputerNameKey = u"SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";

std::string Upper(std::u16string_view s) { return ToUtf8(text::ToUpper(s)); }

constexpr std::int64_t kJobStatusSpooling = 0x00000008;  // JOB_STATUS_SPOOLING

// Folders every Windows machine has; the driver folder is where component libraries go.
constexpr const char* kFolders[] = {
    "Windows/System32/spool/drivers/x64/3",
    "Windows/System32/spool/PRINTERS",
    "Windows/Temp",
    "Program Files",
    "ProgramData",
    "Users",
};

const User kDefaultUser{u"alice", u"QVHOST", u"S-1-5-21-3623811015-3361044348-30300820-1013", 1};

std::string UtcNow() {
  using namespace std::chrono;
  auto now = system_clock::now();
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

void Configure(Db& db) {
  db.Exec("PRAGMA journal_mode=WAL");
  db.Exec("PRAGMA synchronous=NORMAL");
  db.Exec("PRAGMA foreign_keys=ON");
}

}  // namespace

std::vector<BYTE> EncodeString(std::u16string_view text) {
  std::vector<BYTE> out((text.size() + 1) * 2, 0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[2 * i] = static_cast<BYTE>(text[i] & 0xFF);
    out[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
  }
  return out;
}

std::vector<BYTE> EncodeMultiString(const std::vector<std::u16string>& texts) {
  std::vector<BYTE> out;
  for (const auto& t : texts) {
    auto one = EncodeString(t);
    out.insert(out.end(), one.begin(), one.end());
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

std::vector<BYTE> EncodeDword(DWORD value) {
  return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
          static_cast<BYTE>(value >> 24)};
}

std::u16string PrinterKeyPath(std::u16string_view printer) {
  return u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + std::u16string(printer);
}

namespace {
std::atomic<std::uint64_t> gSettingsStamp{0};
}

Machine::Machine(fs::path root, std::unique_ptr<Db> db)
    : root_(std::move(root)), db_(std::move(db)), settingsStamp_(++gSettingsStamp) {}
Machine::~Machine() = default;

std::shared_ptr<Machine> Machine::Create(const fs::path& root) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) throw MachineError("cannot create " + root.string() + ": " + ec.message());
  if (fs::exists(root / "machine.db")) throw MachineError(root.string() + " already holds a machine");
  for (const char* folder : kFolders) {
    fs::create_directories(root / "drive_c" / folder, ec);
    if (ec) throw MachineError("cannot create drive_c: " + ec.message());
  }
  auto db = std::make_unique<Db>(root / "machine.db", true);
  Configure(*db);
  db->Exec(kSchema);
  std::shared_ptr<Machine> m(new Machine(fs::absolute(root), std::move(db)));
  {
    Db::Transaction tx(*m->db_);
    m->SetSetting("schema_version", std::to_string(kSchemaVersion));
    m->SetOsVersion(OsVersion{});
    m->SetUiLanguage(0x0409);
    m->SetLocale(0x0409);
    m->SetCountry(1);
    m->SetAnsiCodePage(1252);
    m->SetTimeZone(TimeZone{});
    m->SetProcessImagePath(u"C:\\Windows\\System32\\notepad.exe");
    m->SetEnvironment(u"SystemRoot", u"C:\\Windows");
    m->SetEnvironment(u"windir", u"C:\\Windows");
    m->SetEnvironment(u"SystemDrive", u"C:");
    m->SetEnvironment(u"TEMP", u"C:\\Windows\\Temp");
    m->SetEnvironment(u"TMP", u"C:\\Windows\\Temp");
    m->SetEnvironment(u"ProgramFiles", u"C:\\Program Files");
    m->SetEnvironment(u"ProgramData", u"C:\\ProgramData");
    m->SetCurrentUser(kDefaultUser);
    regstore::LocalMachineRoot(*m->db_);
    regstore::UsersRoot(*m->db_);
    m->SetComputerName(u"QVHOST");
    // The product name that goes with the default version (10.0, build 19045).
    m->SetRegistryString(Hive::LocalMachine, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"ProductName",
                         u"Windows 10 Pro");
    m->CreateRegistryKey(Hive::LocalMachine, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers");
    m->CreateRegistryKey(Hive::Users, u".DEFAULT\\Software");
    tx.Commit();
  }
  return m;
}

std::shared_ptr<Machine> Machine::Open(const fs::path& root) {
  const fs::path file = root / "machine.db";
  std::error_code ec;
  if (!fs::is_directory(root, ec))
    throw MachineError("no such machine: " + root.string() + " does not exist; create it with 'qvmachine create'",
                       MachineFault::NoSuchMachine);
  if (!fs::is_regular_file(file, ec))
    throw MachineError("no such machine: " + root.string() + " holds no machine.db; create it with 'qvmachine create'",
                       MachineFault::NoSuchMachine);
  auto db = std::make_unique<Db>(file, false);
  auto damaged = [&](const std::string& why) {
    return MachineError("the machine database " + file.string() + " is damaged or no machine's: " + why,
                        MachineFault::Damaged);
  };
  // The schema is checked by reading only: a file that is not a machine's (empty, another
  // program's database) is left exactly as it was. WAL and the migration come after.
  int version = 0;
  try {
    auto q = db->Prepare("SELECT value FROM settings WHERE name = 'schema_version'");
    if (!q.Step()) throw damaged("no schema version");
    std::string text = q.Text(0);
    std::size_t used = 0;
    version = std::stoi(text, &used);
    if (used != text.size() || version < 1) throw damaged("schema version " + text + " is unknown");
  } catch (const MachineError& e) {
    if (e.Fault() == MachineFault::Busy || e.Fault() == MachineFault::Damaged) throw;
    throw damaged(e.what());
  } catch (const std::logic_error&) {  // stoi
    throw damaged("the schema version is no number");
  }
  if (version > kSchemaVersion)
    throw MachineError(file.string() + " has schema version " + std::to_string(version) +
                           ", newer than this program's (" + std::to_string(kSchemaVersion) +
                           "); use the version of the tools that made it",
                       MachineFault::Newer);
  Configure(*db);
  if (version < kSchemaVersion) {
    // An older machine is brought up to date in place: every change so far only adds indexes
    // and tables, so the schema script (all IF NOT EXISTS) is run again under the write lock.
    Db::Transaction tx(*db);
    db->Exec(kSchema);
    db->Prepare("UPDATE settings SET value = ? WHERE name = 'schema_version'")
        .Bind(1, std::to_string(kSchemaVersion))
        .Run();
    tx.Commit();
  }
  std::shared_ptr<Machine> m(new Machine(fs::absolute(root), std::move(db)));
  // Machines made before version 3 kept the computer name as a setting only.
  if (version < 3 && !m->RegistryValueOf(Hive::LocalMachine, kComputerNameKey, u"ComputerName"))
    m->SetRegistryString(Hive::LocalMachine, kComputerNameKey, u"ComputerName",
                         FromUtf8(m->SettingOr(setting::kComputerName, "QVHOST")));
  return m;
}

void Machine::SetSetting(std::string_view name, std::string_view value) {
  auto lock = db_->Lock();
  db_->Prepare("INSERT INTO settings(name, value) VALUES (?, ?) ON CONFLICT(name) DO UPDATE SET value = excluded.value")
      .Bind(1, name)
      .Bind(2, value)
      .Run();
  settingsStamp_.store(++gSettingsStamp, std::memory_order_release);
}

std::optional<std::string> Machine::Setting(std::string_view name) {
  auto lock = db_->Lock();
  auto rows = db_->Query("SELECT value FROM settings WHERE name = ?", {name});
  if (rows->empty()) return std::nullopt;
  return rows->front().Text(0);
}

std::string Machine::SettingOr(std::string_view name, std::string_view fallback) {
  auto v = Setting(name);
  return v ? *v : std::string(fallback);
}

void Machine::SetComputerName(std::u16string_view name) {
  Db::Transaction tx(*db_);
  SetSetting(setting::kComputerName, ToUtf8(name));
  SetEnvironment(u"COMPUTERNAME", name);
  // Where the system keeps the name, for programs that read it from the registry.
  SetRegistryString(Hive::LocalMachine, kComputerNameKey, u"ComputerName", name);
  tx.Commit();
}

void Machine::AddUser(const User& user) {
  Db::Transaction tx(*db_);
  db_->Prepare("INSERT OR REPLACE INTO users(sid, name, domain, kind) VALUES (?, ?, ?, ?)")
      .Bind(1, ToUtf8(user.sid))
      .Bind(2, ToUtf8(user.name))
      .Bind(3, ToUtf8(user.domain))
      .Bind(4, user.kind)
      .Run();
  const std::string member = text::ToUpperUtf8(ToUtf8(user.sid));
  db_->Prepare("DELETE FROM group_members WHERE member_sid_upper = ?").Bind(1, member).Run();
  std::int64_t seq = 0;
  for (const auto& group : user.memberOf)
    db_->Prepare("INSERT OR IGNORE INTO group_members(member_sid_upper, group_sid_upper, seq) VALUES (?, ?, ?)")
        .Bind(1, member)
        .Bind(2, text::ToUpperUtf8(ToUtf8(group)))
        .Bind(3, seq++)
        .Run();
  tx.Commit();
}

std::optional<User> Machine::FindUser(std::u16string_view name) {
  auto lock = db_->Lock();
  auto q = db_->Prepare("SELECT sid, name, domain, kind FROM users WHERE kind = 1");
  while (q.Step()) {
    const std::u16string found = FromUtf8(q.Text(1));
    if (text::EqualsNoCase(found, name)) return User{found, FromUtf8(q.Text(2)), FromUtf8(q.Text(0)), 1, {}};
  }
  return std::nullopt;
}

bool Machine::HasUser(std::u16string_view sid) {
  auto lock = db_->Lock();
  auto q = db_->Prepare("SELECT 1 FROM users WHERE UPPER(sid) = ?");
  q.Bind(1, text::ToUpperUtf8(ToUtf8(sid)));
  return q.Step();
}

namespace {

// A file path of the machine for the setup API, which makes no file of a device's name.
kernel::MachinePath SetupPath(const fs::path& driveC, std::u16string_view windowsPath) {
  auto path = kernel::ResolvePathIn(driveC, windowsPath);
  if (!path || path->IsRoot()) throw MachineError("not a file path in the machine: " + ToUtf8(windowsPath));
  if (path->device != kernel::DeviceName::kNone)
    throw MachineError("a reserved device name, not a file: " + ToUtf8(windowsPath));
  return std::move(*path);
}

// Makes the missing folders above the path (and the path itself with last), each one beneath
// the machine.
void MakeFolders(const kernel::MachinePath& path, bool last = false) {
  std::string folder;
  for (std::size_t start = 0; start < path.relative.size();) {
    std::size_t end = path.relative.find('/', start);
    if (end == std::string::npos) {
      if (!last) return;
      end = path.relative.size();
    }
    std::string name = path.relative.substr(start, end - start);
    kernel::UniqueFd parent(kernel::OpenBeneath(path.Root(), folder, O_PATH | O_DIRECTORY));
    if (parent) mkdirat(parent.Get(), name.c_str(), 0755);  // an existing one fails EEXIST
    folder = folder.empty() ? name : folder + "/" + name;
    start = end + 1;
  }
}

void WriteAll(int fd, std::span<const BYTE> data, const std::string& what) {
  for (std::size_t done = 0; done < data.size();) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw MachineError("cannot write " + what);
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

void Machine::SetCurrentUser(const User& user) {
  Db::Transaction tx(*db_);
  AddUser(user);
  SetSetting(setting::kUserSid, ToUtf8(user.sid));
  for (const auto& [name, value] : kernel::ProfileVariables(user)) SetEnvironment(name, value);
  MakeProfileFolders(user.name);
  tx.Commit();
}

void Machine::MakeProfileFolders(std::u16string_view userName) {
  // The folders are made beneath the machine: a user name is no way out of it.
  for (std::u16string_view below : {u"\\AppData\\Local\\Temp", u"\\AppData\\Roaming"}) {
    if (auto path = kernel::ResolvePathIn(DriveC(), u"C:\\Users\\" + std::u16string(userName) + std::u16string(below)))
      MakeFolders(*path, true);
  }
}

void Machine::SetOsVersion(const OsVersion& v) {
  Db::Transaction tx(*db_);
  SetSetting(setting::kOsMajor, std::to_string(v.major));
  SetSetting(setting::kOsMinor, std::to_string(v.minor));
  SetSetting(setting::kOsBuild, std::to_string(v.build));
  SetSetting(setting::kOsPlatform, std::to_string(v.platformId));
  SetSetting(setting::kOsServicePack, ToUtf8(v.servicePack));
  tx.Commit();
}

void Machine::SetUiLanguage(LANGID language) { SetSetting(setting::kUiLanguage, std::to_string(language)); }
void Machine::SetCountry(int countryCode) { SetSetting(setting::kCountry, std::to_string(countryCode)); }
void Machine::SetLocale(LCID locale) { SetSetting(setting::kLocale, std::to_string(locale)); }
void Machine::SetAnsiCodePage(UINT codePage) { SetSetting(setting::kAnsiCodePage, std::to_string(codePage)); }

void Machine::SetTimeZone(const TimeZone& z) {
  nlohmann::json j = {
      {"bias", z.bias},
      {"standardName", ToUtf8(z.standardName)},
      {"standardBias", z.standardBias},
      {"daylightName", ToUtf8(z.daylightName)},
      {"daylightBias", z.daylightBias},
      {"standard", {z.standardMonth, z.standardDayOfWeek, z.standardWeek, z.standardHour}},
      {"daylight", {z.daylightMonth, z.daylightDayOfWeek, z.daylightWeek, z.daylightHour}},
  };
  SetSetting(setting::kTimeZone, j.dump());
}

void Machine::SetFixedTime(std::string_view utc) { SetSetting(setting::kFixedTime, utc); }
void Machine::SetProcessImagePath(std::u16string_view path) { SetSetting(setting::kProcessImage, ToUtf8(path)); }

void Machine::SetEnvironment(std::u16string_view name, std::u16string_view value) {
  auto lock = db_->Lock();
  db_->Prepare("INSERT OR REPLACE INTO environment(name_upper, name, value) VALUES (?, ?, ?)")
      .Bind(1, Upper(name))
      .Bind(2, ToUtf8(name))
      .Bind(3, ToUtf8(value))
      .Run();
}

namespace {
void CheckRegistryNames(std::u16string_view keyPath, std::u16string_view valueName) {
  if (!KeyPathNamesFit(keyPath))
    throw MachineError("a registry key name is longer than " + std::to_string(kMaxKeyNameChars) + " characters: " +
                       ToUtf8(keyPath));
  if (!ValueNameFits(valueName))
    throw MachineError("a registry value name is longer than " + std::to_string(kMaxValueNameChars) + " characters");
}
}  // namespace

void Machine::SetRegistryValue(Hive hive, std::u16string_view keyPath, std::u16string_view name, DWORD type,
                               std::span<const BYTE> data) {
  CheckRegistryNames(keyPath, name);
  Db::Transaction tx(*db_);
  regstore::KeyId key = 0;
  if (regstore::CreateKey(*db_, regstore::HiveKey(*db_, hive), keyPath, false, &key) ==
      regstore::CreateResult::NonVolatileUnderVolatile)
    throw MachineError("cannot make a lasting key below a volatile one: " + ToUtf8(keyPath));
  regstore::SetValue(*db_, key, name, type, data);
  tx.Commit();
}

void Machine::SetRegistryString(Hive hive, std::u16string_view keyPath, std::u16string_view name,
                                std::u16string_view value) {
  SetRegistryValue(hive, keyPath, name, static_cast<DWORD>(ValueType::String), EncodeString(value));
}

void Machine::SetRegistryDword(Hive hive, std::u16string_view keyPath, std::u16string_view name, DWORD value) {
  SetRegistryValue(hive, keyPath, name, static_cast<DWORD>(ValueType::Dword), EncodeDword(value));
}

std::optional<RegistryValue> Machine::RegistryValueOf(Hive hive, std::u16string_view keyPath,
                                                      std::u16string_view name) {
  Db::Transaction tx(*db_);  // HiveKey may create the current user's key
  auto key = regstore::FindKey(*db_, regstore::HiveKey(*db_, hive), keyPath);
  std::optional<RegistryValue> value;
  if (key) value = regstore::GetValue(*db_, *key, name);
  tx.Commit();
  return value;
}

void Machine::CreateRegistryKey(Hive hive, std::u16string_view keyPath, bool isVolatile) {
  CheckRegistryNames(keyPath, u"");
  Db::Transaction tx(*db_);
  regstore::KeyId key = 0;
  if (regstore::CreateKey(*db_, regstore::HiveKey(*db_, hive), keyPath, isVolatile, &key) ==
      regstore::CreateResult::NonVolatileUnderVolatile)
    throw MachineError("cannot make a lasting key below a volatile one: " + ToUtf8(keyPath));
  tx.Commit();
}

bool Machine::RegistryKeyExists(Hive hive, std::u16string_view keyPath) {
  Db::Transaction tx(*db_);
  bool exists = regstore::FindKey(*db_, regstore::HiveKey(*db_, hive), keyPath).has_value();
  tx.Commit();
  return exists;
}

void Machine::DeleteRegistryKey(Hive hive, std::u16string_view keyPath) {
  Db::Transaction tx(*db_);
  if (auto key = regstore::FindKey(*db_, regstore::HiveKey(*db_, hive), keyPath)) regstore::DeleteTree(*db_, *key);
  tx.Commit();
}

void Machine::AddDriver(const Driver& d) {
  std::u16string deps;
  for (const auto& f : d.dependentFiles) deps += (deps.empty() ? u"" : u"\n") + f;
  auto lock = db_->Lock();
  db_->Prepare(
         "INSERT OR REPLACE INTO drivers(name_upper, environment, name, version, driver_path, data_file, config_file, "
         "help_file, dependent_files, monitor_name, default_datatype) VALUES (?,?,?,?,?,?,?,?,?,?,?)")
      .Bind(1, Upper(d.name))
      .Bind(2, ToUtf8(d.environment))
      .Bind(3, ToUtf8(d.name))
      .Bind(4, d.version)
      .Bind(5, ToUtf8(d.driverPath))
      .Bind(6, ToUtf8(d.dataFile))
      .Bind(7, ToUtf8(d.configFile))
      .Bind(8, ToUtf8(d.helpFile))
      .Bind(9, ToUtf8(deps))
      .Bind(10, ToUtf8(d.monitorName))
      .Bind(11, ToUtf8(d.defaultDatatype))
      .Run();
}

void Machine::AddPort(const Port& p) {
  auto lock = db_->Lock();
  db_->Prepare("INSERT OR REPLACE INTO ports(name_upper, name, monitor, description, type) VALUES (?,?,?,?,?)")
      .Bind(1, Upper(p.name))
      .Bind(2, ToUtf8(p.name))
      .Bind(3, ToUtf8(p.monitor))
      .Bind(4, ToUtf8(p.description))
      .Bind(5, p.type)
      .Run();
}

void Machine::AddForm(const Form& f) {
  auto lock = db_->Lock();
  db_->Prepare(
         "INSERT OR REPLACE INTO forms(name_upper, name, flags, width, height, left_, top, right_, bottom, seq) "
         "VALUES (?,?,?,?,?,?,?,?,?, (SELECT IFNULL(MAX(seq), 0) + 1 FROM forms))")
      .Bind(1, Upper(f.name))
      .Bind(2, ToUtf8(f.name))
      .Bind(3, f.flags)
      .Bind(4, f.width)
      .Bind(5, f.height)
      .Bind(6, f.left)
      .Bind(7, f.top)
      .Bind(8, f.right)
      .Bind(9, f.bottom)
      .Run();
}

void Machine::AddPrintProcessorDatatype(std::u16string_view processor, std::u16string_view datatype) {
  auto lock = db_->Lock();
  db_->Prepare(
         "INSERT OR IGNORE INTO print_processors(name_upper, name, datatype, seq) VALUES (?,?,?, "
         "(SELECT IFNULL(MAX(seq), 0) + 1 FROM print_processors))")
      .Bind(1, Upper(processor))
      .Bind(2, ToUtf8(processor))
      .Bind(3, ToUtf8(datatype))
      .Run();
}

void Machine::AddPrinter(const Printer& p) {
  if (p.name.empty()) throw MachineError("a printer needs a name");
  Db::Transaction tx(*db_);
  {
    auto q = db_->Prepare("SELECT 1 FROM drivers WHERE name_upper = ?");
    q.Bind(1, Upper(p.driver));
    if (!q.Step() && !p.driver.empty()) {
      Driver d;
      d.name = p.driver;
      d.driverPath = u"PSCRIPT5.DLL";
      d.dataFile = u"QVPRINTER.PPD";
      d.configFile = u"PS5UI.DLL";
      d.helpFile = u"PSCRIPT.HLP";
      AddDriver(d);
    }
  }
  {
    auto q = db_->Prepare("SELECT 1 FROM ports WHERE name_upper = ?");
    q.Bind(1, Upper(p.port));
    if (!q.Step() && !p.port.empty()) AddPort(Port{p.port});
  }
  {
    auto q = db_->Prepare("SELECT 1 FROM print_processors WHERE name_upper = ?");
    q.Bind(1, Upper(p.printProcessor));
    if (!q.Step())
      for (auto dt : {u"RAW", u"RAW [FF appended]", u"RAW [FF auto]", u"NT EMF 1.003", u"NT EMF 1.006",
                      u"NT EMF 1.007", u"NT EMF 1.008", u"TEXT", u"XPS2GDI"})
        AddPrintProcessorDatatype(p.printProcessor, dt);
  }
  std::string upper = Upper(p.name);
  {
    auto q = db_->Prepare(
        "INSERT OR REPLACE INTO printers(name_upper, name, server, share_name, port, driver, comment, location, "
        "sep_file, print_processor, datatype, parameters, attributes, priority, default_priority, start_time, "
        "until_time, status, dev_mode, seq) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?, "
        "(SELECT IFNULL(MAX(seq), 0) + 1 FROM printers))");
    q.Bind(1, upper)
        .Bind(2, ToUtf8(p.name))
        .Bind(3, ToUtf8(p.server))
        .Bind(4, ToUtf8(p.shareName))
        .Bind(5, ToUtf8(p.port))
        .Bind(6, ToUtf8(p.driver))
        .Bind(7, ToUtf8(p.comment))
        .Bind(8, ToUtf8(p.location))
        .Bind(9, ToUtf8(p.sepFile))
        .Bind(10, ToUtf8(p.printProcessor))
        .Bind(11, ToUtf8(p.datatype))
        .Bind(12, ToUtf8(p.parameters))
        .Bind(13, p.attributes)
        .Bind(14, p.priority)
        .Bind(15, p.defaultPriority)
        .Bind(16, p.startTime)
        .Bind(17, p.untilTime)
        .Bind(18, p.status);
    if (p.devMode.empty())
      q.BindNull(19);
    else
      q.BindBlob(19, p.devMode);
    q.Run();
  }
  db_->Prepare("DELETE FROM printer_papers WHERE printer_upper = ?").Bind(1, upper).Run();
  auto addList = [&](const char* kind, const std::vector<PaperEntry>& list) {
    for (std::size_t i = 0; i < list.size(); ++i)
      db_->Prepare("INSERT INTO printer_papers(printer_upper, kind, idx, id, name) VALUES (?,?,?,?,?)")
          .Bind(1, upper)
          .Bind(2, kind)
          .Bind(3, static_cast<std::int64_t>(i))
          .Bind(4, list[i].id)
          .Bind(5, ToUtf8(list[i].name))
          .Run();
  };
  addList("paper", p.papers);
  addList("media", p.mediaTypes);
  CreateRegistryKey(Hive::LocalMachine, PrinterKeyPath(p.name) + u"\\PrinterDriverData");
  tx.Commit();
}

void Machine::SetPrinterData(std::u16string_view printer, std::u16string_view key, std::u16string_view name,
                             DWORD type, std::span<const BYTE> data) {
  Db::Transaction tx(*db_);
  auto q = db_->Prepare("SELECT name FROM printers WHERE name_upper = ?");
  q.Bind(1, Upper(printer));
  if (!q.Step()) throw MachineError("no printer named " + ToUtf8(printer));
  std::u16string path = PrinterKeyPath(FromUtf8(q.Text(0))) + u"\\" +
                        std::u16string(key.empty() ? std::u16string_view(u"PrinterDriverData") : key);
  SetRegistryValue(Hive::LocalMachine, path, name, type, data);
  tx.Commit();
}

std::optional<RegistryValue> Machine::PrinterData(std::u16string_view printer, std::u16string_view key,
                                                  std::u16string_view name) {
  return RegistryValueOf(Hive::LocalMachine,
                         PrinterKeyPath(printer) + u"\\" +
                             std::u16string(key.empty() ? std::u16string_view(u"PrinterDriverData") : key),
                         name);
}

DWORD Machine::AddJob(const Job& j) {
  Db::Transaction tx(*db_);
  // The highest id ever given is kept beside the records, so that the id of a removed job
  // (and with it the name of its spool file) is never given again.
  std::int64_t last = 0;
  {
    auto q = db_->Prepare(
        "SELECT MAX(IFNULL((SELECT MAX(id) FROM jobs), 0), "
        "IFNULL((SELECT CAST(value AS INTEGER) FROM settings WHERE name = ?), 0))");
    q.Bind(1, setting::kLastJobId);
    q.Step();
    last = q.Int(0);
  }
  DWORD id = j.id;
  if (id == 0) id = static_cast<DWORD>(last + 1);
  if (id > last) SetSetting(setting::kLastJobId, std::to_string(id));
  char spool[64];
  std::snprintf(spool, sizeof spool, "C:\\Windows\\System32\\spool\\PRINTERS\\%05u.SPL", id);
  db_->Prepare(
         "INSERT OR REPLACE INTO jobs(id, printer_upper, machine_name, user_name, document, notify_name, datatype, "
         "print_processor, parameters, driver_name, status_text, status, priority, position, start_time, until_time, "
         "total_pages, size, submitted, time_ms, pages_printed, spool_file) "
         "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
      .Bind(1, id)
      .Bind(2, Upper(j.printer))
      .Bind(3, ToUtf8(j.machineName))
      .Bind(4, ToUtf8(j.userName))
      .Bind(5, ToUtf8(j.document))
      .Bind(6, ToUtf8(j.notifyName.empty() ? j.userName : j.notifyName))
      .Bind(7, ToUtf8(j.datatype))
      .Bind(8, ToUtf8(j.printProcessor))
      .Bind(9, ToUtf8(j.parameters))
      .Bind(10, ToUtf8(j.driverName))
      .Bind(11, ToUtf8(j.statusText))
      .Bind(12, j.status)
      .Bind(13, j.priority)
      .Bind(14, j.position)
      .Bind(15, j.startTime)
      .Bind(16, j.untilTime)
      .Bind(17, j.totalPages)
      .Bind(18, j.size)
      .Bind(19, j.submitted.empty() ? SettingOr(setting::kFixedTime, UtcNow()) : j.submitted)
      .Bind(20, j.time)
      .Bind(21, j.pagesPrinted)
      .Bind(22, std::string(spool))
      .Run();
  tx.Commit();
  return id;
}

bool Machine::RemoveJob(DWORD jobId) {
  std::u16string spool;
  try {
    spool = JobSpoolFile(jobId);
  } catch (const MachineError&) {
    return false;  // gone already
  }
  // The file first: while the record lives its id, and so its file's name, is no other job's.
  if (!spool.empty()) RemoveFile(spool);
  Db::Transaction tx(*db_);
  db_->Prepare("DELETE FROM jobs WHERE id = ?").Bind(1, jobId).Run();
  tx.Commit();
  return true;
}

std::vector<DWORD> Machine::RemoveOrphanedJobs() {
  std::vector<std::pair<DWORD, std::u16string>> spooling;
  {
    auto lock = db_->Lock();
    auto q = db_->Prepare("SELECT id, spool_file FROM jobs WHERE status & ? != 0");
    q.Bind(1, kJobStatusSpooling);
    while (q.Step()) spooling.emplace_back(static_cast<DWORD>(q.Int(0)), FromUtf8(q.Text(1)));
  }
  std::vector<DWORD> removed;
  for (const auto& [id, spool] : spooling) {
    // Held while the job goes: its owner cannot come back, and nobody else takes the file.
    const kernel::UniqueFd held = TakeAbandonedSpoolFile(*this, spool);
    if (!held) continue;  // its process lives, or the record was made without a file
    {
      auto lock = db_->Lock();
      auto q = db_->Prepare("SELECT 1 FROM jobs WHERE id = ? AND status & ? != 0");
      q.Bind(1, id).Bind(2, kJobStatusSpooling);
      if (!q.Step()) continue;  // it ended after all, or went another way
    }
    if (RemoveJob(id)) removed.push_back(id);
  }
  return removed;
}

std::u16string Machine::JobSpoolFile(DWORD jobId) {
  auto lock = db_->Lock();
  auto q = db_->Prepare("SELECT spool_file FROM jobs WHERE id = ?");
  q.Bind(1, jobId);
  if (!q.Step()) throw MachineError("no job " + std::to_string(jobId));
  return FromUtf8(q.Text(0));
}

std::vector<BYTE> Machine::JobSpoolData(DWORD jobId) {
  auto data = ReadFile(JobSpoolFile(jobId));
  return data ? *data : std::vector<BYTE>();
}

std::optional<std::uint64_t> Machine::CopyJobSpoolData(DWORD jobId,
                                                       const std::function<void(std::span<const BYTE>)>& sink) {
  return ReadFileBlocks(JobSpoolFile(jobId), sink);
}

void Machine::AddScsiDevice(std::u16string_view devicePath, std::span<const BYTE> inquiry) {
  auto lock = db_->Lock();
  db_->Prepare("INSERT OR REPLACE INTO devices(path_upper, path, inquiry) VALUES (?,?,?)")
      .Bind(1, Upper(devicePath))
      .Bind(2, ToUtf8(devicePath))
      .BindBlob(3, inquiry)
      .Run();
}

std::optional<fs::path> Machine::HostPath(std::u16string_view windowsPath) {
  auto mapped = kernel::MapWindowsPath(DriveC(), windowsPath);
  if (mapped.device != kernel::DeviceName::kNone) return std::nullopt;
  return mapped.host;
}

void Machine::WriteFile(std::u16string_view windowsPath, std::span<const BYTE> data) {
  auto path = SetupPath(DriveC(), windowsPath);
  MakeFolders(path);
  bool created = false;
  kernel::UniqueFd fd(kernel::OpenOrCreateMachineFile(path, O_WRONLY | O_TRUNC, 0644, &created));
  if (!fd) throw MachineError("cannot write " + ToUtf8(windowsPath) + ": " + std::strerror(errno));
  WriteAll(fd.Get(), data, ToUtf8(windowsPath));
}

void Machine::ReplaceFile(std::u16string_view windowsPath, std::span<const BYTE> data) {
  auto path = SetupPath(DriveC(), windowsPath);
  MakeFolders(path);
  const std::string what = ToUtf8(windowsPath);
  kernel::UniqueFd folder(kernel::OpenParentFolder(path));
  if (!folder) throw MachineError("cannot write " + what + ": " + std::strerror(errno));
  const std::string name = kernel::LastComponent(path);
  const std::string temporary = "." + name + "." + std::to_string(getpid()) + ".new";
  kernel::UniqueFd fd(
      openat(folder.Get(), temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) throw MachineError("cannot write " + what + ": " + std::strerror(errno));
  try {
    WriteAll(fd.Get(), data, what);
    if (renameat(folder.Get(), temporary.c_str(), folder.Get(), name.c_str()) != 0)
      throw MachineError("cannot write " + what + ": " + std::strerror(errno));
  } catch (...) {
    unlinkat(folder.Get(), temporary.c_str(), 0);
    throw;
  }
}

namespace {

// The process id in the name of a temporary that ReplaceFile makes for `target`
// (".TARGET.<pid>.new", the target's name in any case), or 0 for another name.
pid_t ReplacementOwner(std::string_view name, std::string_view target) {
  constexpr std::string_view kEnd = ".new";
  if (name.size() <= target.size() + 2 + kEnd.size() || name[0] != '.' || name[target.size() + 1] != '.') return 0;
  if (strncasecmp(name.data() + 1, target.data(), target.size()) != 0 || !name.ends_with(kEnd)) return 0;
  const std::string_view digits = name.substr(target.size() + 2, name.size() - target.size() - 2 - kEnd.size());
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  return static_cast<pid_t>(std::stol(std::string(digits)));
}

}  // namespace

int Machine::RemoveReplaceLeftovers(std::u16string_view windowsPath) {
  auto path = kernel::ResolvePathIn(DriveC(), windowsPath);
  if (!path || path->IsRoot() || path->device != kernel::DeviceName::kNone) return 0;
  kernel::UniqueFd parent(kernel::OpenParentFolder(*path));
  if (!parent) return 0;
  const int listing = openat(parent.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
  if (dir == nullptr) {
    if (listing >= 0) close(listing);
    return 0;
  }
  const std::string target = kernel::LastComponent(*path);
  int removed = 0;
  while (const dirent* entry = readdir(dir)) {
    const pid_t owner = ReplacementOwner(entry->d_name, target);
    // Only a process that is gone: one that lives may be writing it now.
    if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH && unlinkat(parent.Get(), entry->d_name, 0) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}

void Machine::AppendFile(std::u16string_view windowsPath, std::span<const BYTE> data) {
  auto path = SetupPath(DriveC(), windowsPath);
  kernel::UniqueFd fd(kernel::OpenMachineFile(path, O_WRONLY | O_APPEND));
  if (!fd) throw MachineError("cannot write " + ToUtf8(windowsPath) + ": " + std::strerror(errno));
  WriteAll(fd.Get(), data, ToUtf8(windowsPath));
}

void Machine::WriteTextFile(std::u16string_view windowsPath, std::string_view text) {
  WriteFile(windowsPath, std::span(reinterpret_cast<const BYTE*>(text.data()), text.size()));
}

namespace {

// An open regular file of the machine, or an invalid descriptor.
kernel::UniqueFd OpenRegularFile(const std::filesystem::path& driveC, std::u16string_view windowsPath,
                                 std::uint64_t& size) {
  auto path = kernel::ResolvePathIn(driveC, windowsPath);
  if (!path || path->device != kernel::DeviceName::kNone) return kernel::UniqueFd();
  kernel::UniqueFd fd(kernel::OpenMachineFile(*path, O_RDONLY));
  struct stat st {};
  if (!fd || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return kernel::UniqueFd();
  size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

// Reads the file to its end in blocks of `buffer`'s size; false on a read error.
bool ReadBlocks(int fd, std::span<BYTE> buffer, const std::function<void(std::span<const BYTE>)>& sink) {
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    sink(buffer.first(static_cast<std::size_t>(n)));
  }
}

}  // namespace

std::optional<std::vector<BYTE>> Machine::ReadFile(std::u16string_view windowsPath) {
  std::uint64_t size = 0;
  kernel::UniqueFd fd = OpenRegularFile(DriveC(), windowsPath, size);
  if (!fd) return std::nullopt;
  std::vector<BYTE> data;
  data.reserve(static_cast<std::size_t>(size));
  BYTE buffer[65536];
  if (!ReadBlocks(fd.Get(), buffer, [&](std::span<const BYTE> block) { data.insert(data.end(), block.begin(), block.end()); }))
    return std::nullopt;
  return data;
}

kernel::UniqueFd Machine::OpenJobSpoolData(DWORD jobId) {
  std::uint64_t size = 0;
  return OpenRegularFile(DriveC(), JobSpoolFile(jobId), size);
}

std::optional<std::uint64_t> Machine::ReadFileBlocks(std::u16string_view windowsPath,
                                                     const std::function<void(std::span<const BYTE>)>& sink) {
  std::uint64_t size = 0;
  kernel::UniqueFd fd = OpenRegularFile(DriveC(), windowsPath, size);
  if (!fd) return std::nullopt;
  std::vector<BYTE> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(size, 1), 1 << 20)));
  std::uint64_t count = 0;
  if (!ReadBlocks(fd.Get(), buffer, [&](std::span<const BYTE> block) {
        count += block.size();
        sink(block);
      }))
    return std::nullopt;
  return count;
}

bool Machine::RemoveFile(std::u16string_view windowsPath) {
  auto path = kernel::ResolvePathIn(DriveC(), windowsPath);
  if (!path || path->IsRoot() || path->device != kernel::DeviceName::kNone) return false;
  kernel::UniqueFd folder(kernel::OpenParentFolder(*path));
  return folder && unlinkat(folder.Get(), kernel::LastComponent(*path).c_str(), 0) == 0;
}

void Machine::Restart() {
  Db::Transaction tx(*db_);
  regstore::DeleteVolatileKeys(*db_);
  tx.Commit();
}

}  // namespace qv::machine
