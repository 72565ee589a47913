#include "platform/registry/key_handle.h"

#include <cstring>
#include <unordered_map>

#include "platform/kernel/process.h"

namespace qv::registry {

namespace {

// Live handles by address: a value that is not in here is never dereferenced, so a closed or
// made-up handle answers ERROR_INVALID_HANDLE instead of reading freed memory. Calls take a
// reference, so a handle closed by another thread during a call stays valid for that call.
std::mutex g_handlesMutex;
std::unordered_map<const void*, std::shared_ptr<const KeyObject>>& Handles() {
  static auto* handles = new std::unordered_map<const void*, std::shared_ptr<const KeyObject>>();
  return *handles;
}

std::shared_ptr<const KeyObject> FindHandle(HKEY hKey) {
  std::lock_guard lock(g_handlesMutex);
  auto it = Handles().find(hKey);
  return it == Handles().end() ? nullptr : it->second;
}

// The low 32 bits of a predefined key; both the sign-extended form the platform uses and the
// plain 32-bit form are accepted.
std::optional<DWORD> PredefinedCode(HKEY hKey) {
  auto v = reinterpret_cast<ULONG_PTR>(hKey);
  if ((v >> 32) != 0 && (v >> 32) != 0xFFFFFFFFu) return std::nullopt;
  auto low = static_cast<DWORD>(v);
  if (low < 0x80000000u || low > 0x80000003u) return std::nullopt;
  return low;
}

// One statement per hive; the slow path (a missing root or user key) makes it.
KeyId PredefinedKey(machine::Db& db, DWORD code) {
  const char* sql = nullptr;
  machine::Hive hive = machine::Hive::LocalMachine;
  switch (code) {
    case 0x80000000u:
      hive = machine::Hive::ClassesRoot;
      sql = "SELECT c.id FROM reg_keys r JOIN reg_keys s ON s.parent = r.id JOIN reg_keys c ON c.parent = s.id "
            "WHERE r.parent IS NULL AND r.name_upper = 'HKLM' AND s.name_upper = 'SOFTWARE' "
            "AND c.name_upper = 'CLASSES'";
      break;
    case 0x80000001u:
      hive = machine::Hive::CurrentUser;
      sql = "SELECT k.id FROM reg_keys r JOIN reg_keys k ON k.parent = r.id "
            "WHERE r.parent IS NULL AND r.name_upper = 'HKU' "
            "AND k.name_upper = UPPER(?)";
      break;
    case 0x80000002u:
      hive = machine::Hive::LocalMachine;
      sql = "SELECT id FROM reg_keys WHERE parent IS NULL AND name_upper = 'HKLM'";
      break;
    default:
      hive = machine::Hive::Users;
      sql = "SELECT id FROM reg_keys WHERE parent IS NULL AND name_upper = 'HKU'";
      break;
  }
  // The process's user, which may be another account than the machine's current user.
  const std::string userSid = hive == machine::Hive::CurrentUser ? kernel::CurrentUserSid().value_or("S-1-5-18") : "";
  {
    auto rows = hive == machine::Hive::CurrentUser ? db.Query(sql, {userSid}) : db.Query(sql, {});
    if (!rows->empty()) return rows->front().Int(0);
  }
  machine::Db::Transaction tx(db);
  KeyId id = machine::regstore::HiveKey(db, hive, userSid);
  tx.Commit();
  return id;
}

}  // namespace

bool IsPredefined(HKEY hKey) { return PredefinedCode(hKey).has_value(); }

bool OpenKey::Alive() {
  if (!object) return true;
  return !db().Query("SELECT 1 FROM reg_keys WHERE id = ? AND IFNULL(parent, 0) = ? AND name_upper = ?",
                     {object->id, object->parent, object->nameUpper})
              ->empty();
}

LONG Resolve(HKEY hKey, OpenKey& out) {
  auto predefined = PredefinedCode(hKey);
  std::shared_ptr<const KeyObject> object;
  if (!predefined) {
    object = FindHandle(hKey);
    if (!object) return Err(ERROR_INVALID_HANDLE);
  }
  out.current = machine::CurrentDatabase();
  if (!out.current) return Err(ERROR_CANTOPEN);
  if (object) {
    // A handle of another machine: its key ids mean nothing here.
    auto owner = object->machine.lock();
    if (owner != out.current.machine) return Err(ERROR_INVALID_HANDLE);
  }
  out.lock = out.current->Lock();
  if (predefined) {
    out.id = PredefinedKey(out.db(), *predefined);
    out.access = KEY_ALL_ACCESS;
  } else {
    out.id = object->id;
    out.access = object->access;
    out.object = std::move(object);
  }
  return Err(ERROR_SUCCESS);
}

REGSAM NormalizeAccess(REGSAM requested) {
  REGSAM access = requested & ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE |
                                GENERIC_ALL | MAXIMUM_ALLOWED);
  if (requested & GENERIC_READ) access |= KEY_READ;
  if (requested & GENERIC_WRITE) access |= KEY_WRITE;
  if (requested & GENERIC_EXECUTE) access |= KEY_EXECUTE;
  if (requested & (GENERIC_ALL | MAXIMUM_ALLOWED)) access |= KEY_ALL_ACCESS;
  return access;
}

HKEY NewHandle(OpenKey& from, KeyId id, REGSAM access) {
  auto object = std::make_shared<KeyObject>();
  {
    auto rows = from.db().Query("SELECT IFNULL(parent, 0), name_upper FROM reg_keys WHERE id = ?", {id});
    if (rows->empty()) return nullptr;
    object->parent = rows->front().Int(0);
    object->nameUpper = rows->front().Text(1);
  }
  object->machine = from.current.machine;
  object->id = id;
  object->access = NormalizeAccess(access);
  auto* handle = reinterpret_cast<HKEY>(const_cast<KeyObject*>(object.get()));
  std::lock_guard lock(g_handlesMutex);
  Handles().emplace(object.get(), std::move(object));
  return handle;
}

bool CloseHandle(HKEY hKey) {
  std::shared_ptr<const KeyObject> released;  // freed after the lock is dropped
  std::lock_guard lock(g_handlesMutex);
  auto it = Handles().find(hKey);
  if (it == Handles().end()) return false;
  released = std::move(it->second);
  Handles().erase(it);
  return true;
}

LONG CopyName(const std::u16string& name, LPWSTR buffer, LPDWORD capacity) {
  if (!buffer || !capacity) return Err(ERROR_INVALID_PARAMETER);
  if (*capacity <= name.size()) return Err(ERROR_MORE_DATA);
  std::memcpy(buffer, name.data(), name.size() * sizeof(WCHAR));
  buffer[name.size()] = 0;
  *capacity = static_cast<DWORD>(name.size());
  return Err(ERROR_SUCCESS);
}

}  // namespace qv::registry
