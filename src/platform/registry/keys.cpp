// Opening, creating, deleting and closing keys; connecting to a machine's registry.
#include "platform/machine/registry_names.h"
#include "platform/registry/key_handle.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"

using qv::machine::Db;
using qv::registry::Err;
using qv::registry::Guarded;
using qv::registry::KeyId;
using qv::registry::OpenKey;
using qv::registry::Resolve;
namespace regstore = qv::machine::regstore;

namespace {

bool IsStoredRoot(Db& db, KeyId id) {
  auto q = db.Prepare("SELECT 1 FROM reg_keys WHERE id = ? AND parent IS NULL");
  q.Bind(1, id);
  return q.Step();
}

// Finds the key a call names relative to an open key: ERROR_FILE_NOT_FOUND when missing,
// ERROR_KEY_DELETED when the open key itself is gone.
LONG FindSubKey(OpenKey& key, LPCWSTR subKey, KeyId* out) {
  auto path = qv::text::View(subKey);
  auto found = regstore::FindKey(key.db(), key.id, path);
  // An empty path names the open key itself, which must still exist.
  if (!found || regstore::SplitPath(path).empty()) {
    if (!key.Alive()) return Err(ERROR_KEY_DELETED);
    if (!found) return Err(ERROR_FILE_NOT_FOUND);
  }
  *out = *found;
  return Err(ERROR_SUCCESS);
}

// A key that can never be deleted: a stored root, or the key a predefined handle stands for.
bool IsHiveKey(OpenKey& key, KeyId target) {
  return IsStoredRoot(key.db(), target) || (!key.object && target == key.id);
}

LONG DeleteKey(HKEY hKey, LPCWSTR lpSubKey) {
  if (!lpSubKey) return Err(ERROR_INVALID_PARAMETER);
  return Guarded(Err(ERROR_CANTWRITE), [&]() -> LONG {
    OpenKey key;
    if (LONG rc = Resolve(hKey, key)) return rc;
    Db::Transaction tx(key.db());
    KeyId target = 0;
    if (LONG rc = FindSubKey(key, lpSubKey, &target)) return rc;
    // The platform refuses a key that still has subkeys; RegDeleteTreeW deletes those.
    if (IsHiveKey(key, target) || regstore::SubKeyCount(key.db(), target) > 0) return Err(ERROR_ACCESS_DENIED);
    regstore::DeleteTree(key.db(), target);
    tx.Commit();
    return Err(ERROR_SUCCESS);
  });
}

}  // namespace

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired, PHKEY phkResult) {
  if (!phkResult) return Err(ERROR_INVALID_PARAMETER);
  *phkResult = nullptr;
  return Guarded(Err(ERROR_CANTREAD), [&]() -> LONG {
    OpenKey key;
    if (LONG rc = Resolve(hKey, key)) return rc;
    KeyId target = 0;
    if (LONG rc = FindSubKey(key, lpSubKey, &target)) return rc;
    HKEY handle = qv::registry::NewHandle(key, target, samDesired);
    if (!handle) return Err(ERROR_KEY_DELETED);
    *phkResult = handle;
    return Err(ERROR_SUCCESS);
  });
}

LONG RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  return RegOpenKeyExW(hKey, lpSubKey, 0, MAXIMUM_ALLOWED, phkResult);
}

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*Reserved*/, LPWSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, const SECURITY_ATTRIBUTES* /*lpSecurityAttributes*/, PHKEY phkResult,
                     LPDWORD lpdwDisposition) {
  if (!lpSubKey || !phkResult) return Err(ERROR_INVALID_PARAMETER);
  *phkResult = nullptr;
  return Guarded(Err(ERROR_CANTWRITE), [&]() -> LONG {
    OpenKey key;
    if (LONG rc = Resolve(hKey, key)) return rc;
    Db::Transaction tx(key.db());
    if (!key.Alive()) return Err(ERROR_KEY_DELETED);
    auto path = qv::text::View(lpSubKey);
    if (!qv::machine::KeyPathNamesFit(path)) return Err(ERROR_INVALID_PARAMETER);
    KeyId target = 0;
    bool exists = false;
    if (auto found = regstore::FindKey(key.db(), key.id, path)) {
      target = *found;
      exists = true;
    } else {
      if (!key.Allows(KEY_CREATE_SUB_KEY)) return Err(ERROR_ACCESS_DENIED);
      bool isVolatile = (dwOptions & REG_OPTION_VOLATILE) != 0;
      if (regstore::CreateKey(key.db(), key.id, path, isVolatile, &target) ==
          regstore::CreateResult::NonVolatileUnderVolatile)
        return Err(ERROR_CHILD_MUST_BE_VOLATILE);
      if (lpClass && *lpClass)
        key.db().Prepare("UPDATE reg_keys SET class = ? WHERE id = ?")
            .Bind(1, qv::text::ToUtf8(qv::text::View(lpClass)))
            .Bind(2, target)
            .Run();
    }
    HKEY handle = qv::registry::NewHandle(key, target, samDesired);
    if (!handle) return Err(ERROR_KEY_DELETED);
    tx.Commit();
    *phkResult = handle;
    if (lpdwDisposition) *lpdwDisposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return Err(ERROR_SUCCESS);
  });
}

LONG RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  return RegCreateKeyExW(hKey, lpSubKey ? lpSubKey : u"", 0, nullptr, REG_OPTION_NON_VOLATILE, MAXIMUM_ALLOWED,
                         nullptr, phkResult, nullptr);
}

LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) { return DeleteKey(hKey, lpSubKey); }

LONG RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM /*samDesired*/, DWORD /*Reserved*/) {
  return DeleteKey(hKey, lpSubKey);
}

LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  return Guarded(Err(ERROR_CANTWRITE), [&]() -> LONG {
    OpenKey key;
    if (LONG rc = Resolve(hKey, key)) return rc;
    if (!key.Allows(DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE)) return Err(ERROR_ACCESS_DENIED);
    Db::Transaction tx(key.db());
    if (!lpSubKey) {
      if (!key.Alive()) return Err(ERROR_KEY_DELETED);
      for (const auto& sub : regstore::SubKeys(key.db(), key.id)) regstore::DeleteTree(key.db(), sub.id);
      key.db().Prepare("DELETE FROM reg_values WHERE key_id = ?").Bind(1, key.id).Run();
    } else {
      KeyId target = 0;
      if (LONG rc = FindSubKey(key, lpSubKey, &target)) return rc;
      if (IsHiveKey(key, target)) return Err(ERROR_ACCESS_DENIED);
      regstore::DeleteTree(key.db(), target);
    }
    tx.Commit();
    return Err(ERROR_SUCCESS);
  });
}

LONG RegCloseKey(HKEY hKey) {
  if (qv::registry::IsPredefined(hKey)) return Err(ERROR_SUCCESS);
  return qv::registry::CloseHandle(hKey) ? Err(ERROR_SUCCESS) : Err(ERROR_INVALID_HANDLE);
}

LONG RegConnectRegistryW(LPCWSTR lpMachineName, HKEY hKey, PHKEY phkResult) {
  if (!phkResult) return Err(ERROR_INVALID_PARAMETER);
  *phkResult = nullptr;
  return Guarded(Err(ERROR_CANTREAD), [&]() -> LONG {
    auto current = qv::machine::CurrentDatabase();
    if (!current) return Err(ERROR_CANTOPEN);
    auto name = qv::text::View(lpMachineName);
    while (!name.empty() && name.front() == u'\\') name.remove_prefix(1);
    if (!name.empty()) {
      auto local = current.machine->Setting(qv::machine::setting::kComputerName);
      if (!local || !qv::text::EqualsNoCase(name, qv::text::FromUtf8(*local))) return Err(ERROR_BAD_NETPATH);
    }
    if (hKey != HKEY_LOCAL_MACHINE && hKey != HKEY_USERS) return Err(ERROR_INVALID_HANDLE);
    OpenKey key;
    if (LONG rc = Resolve(hKey, key)) return rc;
    HKEY handle = qv::registry::NewHandle(key, key.id, KEY_ALL_ACCESS);
    if (!handle) return Err(ERROR_CANTOPEN);
    *phkResult = handle;
    return Err(ERROR_SUCCESS);
  });
}
