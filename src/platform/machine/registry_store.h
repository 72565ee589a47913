// The registry tree as stored in machine.db: keys by (parent, upper-cased name), values by
// (key, upper-cased name). Used by the registry API and by the setup API; the caller holds the
// database lock (and a transaction for writes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/db.h"
#include "platform/machine/machine.h"

namespace qv::machine::regstore {

using KeyId = std::int64_t;

// The stored roots.
QV_PLATFORM_API KeyId LocalMachineRoot(Db& db);
QV_PLATFORM_API KeyId UsersRoot(Db& db);
// The key that a hive starts at (HKCU resolves to the current user's key below HKU, made when
// missing: userSid's, else the machine's current user's; HKCR to HKLM\SOFTWARE\Classes).
QV_PLATFORM_API KeyId HiveKey(Db& db, Hive hive, std::string_view userSid = {});

// Splits a key path at backslashes; empty parts are skipped.
QV_PLATFORM_API std::vector<std::u16string_view> SplitPath(std::u16string_view path);

QV_PLATFORM_API std::optional<KeyId> FindKey(Db& db, KeyId from, std::u16string_view relPath);
QV_PLATFORM_API bool IsVolatile(Db& db, KeyId key);
QV_PLATFORM_API bool KeyExists(Db& db, KeyId key);

enum class CreateResult { Created, Opened, NonVolatileUnderVolatile };
// Creates the missing keys of relPath below from. A non-volatile key cannot be made below a
// volatile one (ERROR_CHILD_MUST_BE_VOLATILE).
QV_PLATFORM_API CreateResult CreateKey(Db& db, KeyId from, std::u16string_view relPath, bool isVolatile, KeyId* out);

QV_PLATFORM_API std::optional<RegistryValue> GetValue(Db& db, KeyId key, std::u16string_view name);
QV_PLATFORM_API void SetValue(Db& db, KeyId key, std::u16string_view name, DWORD type, std::span<const BYTE> data);
QV_PLATFORM_API bool DeleteValue(Db& db, KeyId key, std::u16string_view name);

struct SubKey {
  KeyId id;
  std::u16string name;
};
// Subkeys in the order the platform enumerates them (by upper-cased name).
QV_PLATFORM_API std::vector<SubKey> SubKeys(Db& db, KeyId key);
QV_PLATFORM_API std::optional<SubKey> SubKeyAt(Db& db, KeyId key, DWORD index);
struct NamedValue {
  std::u16string name;
  RegistryValue value;
};
// Values in the order they were first set.
QV_PLATFORM_API std::optional<NamedValue> ValueAt(Db& db, KeyId key, DWORD index);
QV_PLATFORM_API DWORD ValueCount(Db& db, KeyId key);
QV_PLATFORM_API DWORD SubKeyCount(Db& db, KeyId key);
// Deletes a key with everything below it.
QV_PLATFORM_API void DeleteTree(Db& db, KeyId key);
// Deletes every volatile key (a restart).
QV_PLATFORM_API void DeleteVolatileKeys(Db& db);

}  // namespace qv::machine::regstore
