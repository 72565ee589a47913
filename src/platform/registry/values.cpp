// Querying, setting and deleting values.
#include <cstring>

#include "platform/machine/registry_names.h"
#include "platform/registry/key_handle.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"

using qv::machine::Db;
using qv::machine::RegistryValue;
using qv::registry::Err;
using qv::registry::Guarded;
using qv::registry::OpenKey;
using qv::registry::Resolve;
namespace regstore = qv::machine::regstore;

namespace {

// The value of an open key: one statement when it exists; a miss asks whether the key itself
// is gone.
LONG ReadValue(OpenKey& key, LPCWSTR name, RegistryValue* out) {
  if (!key.Allows(KEY_QUERY_VALUE)) return Err(ERROR_ACCESS_DENIED);
  if (!key.object) {
    auto value = regstore::GetValue(key.db(), key.id, qv::text::View(name));
    if (!value) return Err(ERROR_FILE_NOT_FOUND);
    *out = std::move(*value);
    return Err(ERROR_SUCCESS);
  }
  // The key's identity is part of the query, so that a handle never reads a newer key that
  // took a deleted key's id.
  const std::string upper = qv::text::ToUtf8(qv::text::ToUpper(qv::text::View(name)));
  auto rows = key.db().Query(
      "SELECT v.type, v.data FROM reg_values v JOIN reg_keys k ON k.id = v.key_id "
      "WHERE v.key_id = ?1 AND v.name_upper = ?2 AND IFNULL(k.parent, 0) = ?3 AND k.name_upper = ?4",
      {key.id, upper, key.object->parent, key.object->nameUpper});
  if (rows->empty()) return key.Alive() ? Err(ERROR_FILE_NOT_FOUND) : Err(ERROR_KEY_DELETED);
  out->type = static_cast<DWORD>(rows->front().Int(0));
  out->data = rows->front().Blob(1);
  return Err(ERROR_SUCCESS);
}

bool IsString(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The RRF_RT_* bit of a type; types without one are accepted only by RRF_RT_ANY.
DWORD RestrictionBit(DWORD type) {
  switch (type) {
    case REG_NONE: return RRF_RT_REG_NONE;
    case REG_SZ: return RRF_RT_REG_SZ;
    case REG_EXPAND_SZ: return RRF_RT_REG_EXPAND_SZ;
    case REG_BINARY: return RRF_RT_REG_BINARY;
    case REG_DWORD: return RRF_RT_REG_DWORD;
    case REG_MULTI_SZ: return RRF_RT_REG_MULTI_SZ;
    case REG_QWORD: return RRF_RT_REG_QWORD;
    default: return RRF_RT_ANY;
  }
}

// Strings come back from RegGetValueW terminated (twice for a multi-string) even when they
// were stored without, so that a caller can never read past the data.
void Terminate(RegistryValue& v) {
  if (v.data.size() % 2) v.data.push_back(0);
  auto unitAt = [&](std::size_t fromEnd) {
    std::size_t i = v.data.size() - 2 * fromEnd;
    return v.data[i] | (v.data[i + 1] << 8);
  };
  std::size_t units = v.data.size() / 2;
  std::size_t need = v.type == REG_MULTI_SZ ? 2 : 1;
  std::size_t present = 0;
  while (present < need && present < units && unitAt(present + 1) == 0) ++present;
  if (v.type == REG_MULTI_SZ && units == 1 && present == 1) present = 2;  // an empty list
  v.data.resize(v.data.size() + 2 * (need - present), 0);
}

LONG GetValue(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
              LPDWORD pcbData) {
  DWORD accepted = dwFlags & RRF_RT_ANY;
  if (accepted == 0 || (pvData && !pcbData)) return Err(ERROR_INVALID_PARAMETER);
  if ((accepted & RRF_RT_REG_EXPAND_SZ) && accepted != RRF_RT_ANY && !(dwFlags & RRF_NOEXPAND))
    return Err(ERROR_INVALID_PARAMETER);
  return Guarded(Err(ERROR_CANTREAD), [&]() -> LONG {
    HKEY sub = nullptr;
    if (lpSubKey && *lpSubKey) {
      if (LONG rc = RegOpenKeyExW(hkey, lpSubKey, 0, KEY_QUERY_VALUE, &sub)) return rc;
      hkey = sub;
    }
    struct Closer {
      HKEY h;
      ~Closer() {
        if (h) RegCloseKey(h);
      }
    } closer{sub};
    OpenKey key;
    if (LONG rc = Resolve(hkey, key)) return rc;
    RegistryValue v;
    if (LONG rc = ReadValue(key, lpValue, &v)) return rc;
    if (!(RestrictionBit(v.type) & accepted) || (RestrictionBit(v.type) == RRF_RT_ANY && accepted != RRF_RT_ANY))
      return Err(ERROR_UNSUPPORTED_TYPE);
    if ((v.type == REG_DWORD && v.data.size() != 4) || (v.type == REG_QWORD && v.data.size() != 8))
      return Err(ERROR_DATATYPE_MISMATCH);
    // A binary value read as a number (RRF_RT_DWORD, RRF_RT_QWORD) must have the number's size.
    if (v.type == REG_BINARY && (accepted == RRF_RT_DWORD || accepted == RRF_RT_QWORD) &&
        v.data.size() != (accepted == RRF_RT_DWORD ? 4u : 8u))
      return Err(ERROR_DATATYPE_MISMATCH);
    if (IsString(v.type)) Terminate(v);
    if (pdwType) *pdwType = v.type;
    auto size = static_cast<DWORD>(v.data.size());
    if (pvData) {
      if (*pcbData < size) {
        *pcbData = size;
        return Err(ERROR_MORE_DATA);
      }
      std::memcpy(pvData, v.data.data(), size);
    }
    if (pcbData) *pcbData = size;
    return Err(ERROR_SUCCESS);
  });
}

}  // namespace

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
  if (lpReserved || (lpData && !lpcbData)) return Err(ERROR_INVALID_PARAMETER);
  return Guarded(Err(ERROR_CANTREAD), [&]() -> LONG {
    OpenKey key;
    if (LONG rc = Resolve(hKey, key)) return rc;
    RegistryValue v;
    if (LONG rc = ReadValue(key, lpValueName, &v)) return rc;
    if (lpType) *lpType = v.type;
    auto size = static_cast<DWORD>(v.data.size());
    if (lpData) {
      if (*lpcbData < size) {
        *lpcbData = size;
        return Err(ERROR_MORE_DATA);
      }
      if (size) std::memcpy(lpData, v.data.data(), size);
    }
    if (lpcbData) *lpcbData = size;
    return Err(ERROR_SUCCESS);
  });
}

LONG RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
                  LPDWORD pcbData) {
  DWORD given = pcbData ? *pcbData : 0;
  LONG rc = GetValue(hkey, lpSubKey, lpValue, dwFlags, pdwType, pvData, pcbData);
  if (rc != Err(ERROR_SUCCESS) && (dwFlags & RRF_ZEROONFAILURE) && pvData && given) std::memset(pvData, 0, given);
  return rc;
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD /*Reserved*/, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
  if (!lpData && cbData) return Err(ERROR_INVALID_PARAMETER);
  if (!qv::machine::ValueNameFits(qv::text::View(lpValueName))) return Err(ERROR_INVALID_PARAMETER);
  return Guarded(Err(ERROR_CANTWRITE), [&]() -> LONG {
    OpenKey key;
    if (LONG rc = Resolve(hKey, key)) return rc;
    if (!key.Allows(KEY_SET_VALUE)) return Err(ERROR_ACCESS_DENIED);
    Db::Transaction tx(key.db());
    if (!key.Alive()) return Err(ERROR_KEY_DELETED);
    regstore::SetValue(key.db(), key.id, qv::text::View(lpValueName), dwType,
                       std::span<const BYTE>(lpData, lpData ? cbData : 0));
    tx.Commit();
    return Err(ERROR_SUCCESS);
  });
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  return Guarded(Err(ERROR_CANTWRITE), [&]() -> LONG {
    OpenKey key;
    if (LONG rc = Resolve(hKey, key)) return rc;
    if (!key.Allows(KEY_SET_VALUE)) return Err(ERROR_ACCESS_DENIED);
    Db::Transaction tx(key.db());
    if (!regstore::DeleteValue(key.db(), key.id, qv::text::View(lpValueName)))
      return key.Alive() ? Err(ERROR_FILE_NOT_FOUND) : Err(ERROR_KEY_DELETED);
    tx.Commit();
    return Err(ERROR_SUCCESS);
  });
}
