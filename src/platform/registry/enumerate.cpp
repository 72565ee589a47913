// Enumerating subkeys and values, and what RegQueryInfoKeyW tells about a key.
#include <algorithm>
#include <cstring>

#include "platform/registry/key_handle.h"
#include "platform/text/utf.h"

using qv::registry::CopyName;
using qv::registry::Err;
using qv::registry::Guarded;
using qv::registry::KeyId;
using qv::registry::OpenKey;
using qv::registry::Resolve;
namespace regstore = qv::machine::regstore;

namespace {

std::u16string ClassOf(qv::machine::Db& db, KeyId id) {
  auto q = db.Prepare("SELECT class FROM reg_keys WHERE id = ?");
  q.Bind(1, id);
  return q.Step() ? qv::text::FromUtf8(q.Text(0)) : std::u16string();
}

// Resolves a key for enumeration: the right to enumerate and a key that still exists.
LONG OpenForEnumeration(HKEY hKey, REGSAM right, OpenKey& key) {
  if (LONG rc = Resolve(hKey, key)) return rc;
  if (!key.Allows(right)) return Err(ERROR_ACCESS_DENIED);
  if (!key.Alive()) return Err(ERROR_KEY_DELETED);
  return Err(ERROR_SUCCESS);
}

}  // namespace

LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved, LPWSTR lpClass,
                   LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (!lpName || !lpcchName || lpReserved || (lpClass && !lpcchClass)) return Err(ERROR_INVALID_PARAMETER);
  return Guarded(Err(ERROR_CANTREAD), [&]() -> LONG {
    OpenKey key;
    if (LONG rc = OpenForEnumeration(hKey, KEY_ENUMERATE_SUB_KEYS, key)) return rc;
    auto sub = regstore::SubKeyAt(key.db(), key.id, dwIndex);
    if (!sub) return Err(ERROR_NO_MORE_ITEMS);
    if (lpClass) {
      auto cls = ClassOf(key.db(), sub->id);
      if (*lpcchClass <= cls.size() || *lpcchName <= sub->name.size()) return Err(ERROR_MORE_DATA);
      CopyName(cls, lpClass, lpcchClass);
    }
    if (LONG rc = CopyName(sub->name, lpName, lpcchName)) return rc;
    if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
    return Err(ERROR_SUCCESS);
  });
}

LONG RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName) {
  return RegEnumKeyExW(hKey, dwIndex, lpName, &cchName, nullptr, nullptr, nullptr, nullptr);
}

LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData)) return Err(ERROR_INVALID_PARAMETER);
  return Guarded(Err(ERROR_CANTREAD), [&]() -> LONG {
    OpenKey key;
    if (LONG rc = OpenForEnumeration(hKey, KEY_QUERY_VALUE, key)) return rc;
    auto value = regstore::ValueAt(key.db(), key.id, dwIndex);
    if (!value) return Err(ERROR_NO_MORE_ITEMS);
    auto size = static_cast<DWORD>(value->value.data.size());
    if (lpData && *lpcbData < size) {
      if (lpType) *lpType = value->value.type;
      *lpcbData = size;
      return Err(ERROR_MORE_DATA);
    }
    if (LONG rc = CopyName(value->name, lpValueName, lpcchValueName)) return rc;
    if (lpType) *lpType = value->value.type;
    if (lpData && size) std::memcpy(lpData, value->value.data.data(), size);
    if (lpcbData) *lpcbData = size;
    return Err(ERROR_SUCCESS);
  });
}

LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                      PFILETIME lpftLastWriteTime) {
  if (lpReserved || (lpClass && !lpcchClass)) return Err(ERROR_INVALID_PARAMETER);
  return Guarded(Err(ERROR_CANTREAD), [&]() -> LONG {
    OpenKey key;
    if (LONG rc = OpenForEnumeration(hKey, KEY_QUERY_VALUE, key)) return rc;
    auto& db = key.db();
    auto cls = ClassOf(db, key.id);
    if (lpClass) {
      if (LONG rc = CopyName(cls, lpClass, lpcchClass)) return rc;
    } else if (lpcchClass) {
      *lpcchClass = static_cast<DWORD>(cls.size());
    }
    DWORD subKeys = 0, maxSubKey = 0, maxClass = 0;
    {
      auto q = db.Prepare("SELECT name, class FROM reg_keys WHERE parent = ?");
      q.Bind(1, key.id);
      while (q.Step()) {
        ++subKeys;
        maxSubKey = std::max(maxSubKey, static_cast<DWORD>(qv::text::FromUtf8(q.Text(0)).size()));
        maxClass = std::max(maxClass, static_cast<DWORD>(qv::text::FromUtf8(q.Text(1)).size()));
      }
    }
    DWORD values = 0, maxName = 0, maxData = 0;
    {
      auto q = db.Prepare("SELECT name, length(data) FROM reg_values WHERE key_id = ?");
      q.Bind(1, key.id);
      while (q.Step()) {
        ++values;
        maxName = std::max(maxName, static_cast<DWORD>(qv::text::FromUtf8(q.Text(0)).size()));
        maxData = std::max(maxData, static_cast<DWORD>(q.Int(1)));
      }
    }
    if (lpcSubKeys) *lpcSubKeys = subKeys;
    if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = maxSubKey;
    if (lpcbMaxClassLen) *lpcbMaxClassLen = maxClass;
    if (lpcValues) *lpcValues = values;
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = maxName;
    if (lpcbMaxValueLen) *lpcbMaxValueLen = maxData;
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
    if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
    return Err(ERROR_SUCCESS);
  });
}
