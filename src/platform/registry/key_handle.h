// Inside the registry functions: what an HKEY stands for, and how a call finds its key.
#pragma once

#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "platform/machine/current.h"
#include "platform/machine/registry_store.h"
#include "platform/registry/registry.h"

namespace qv::registry {

using machine::regstore::KeyId;

// An open key: the heap object behind an HKEY. The parent and upper-cased name let a call tell
// whether the key it names still exists (ERROR_KEY_DELETED).
struct KeyObject {
  std::weak_ptr<machine::Machine> machine;
  KeyId id = 0;
  KeyId parent = 0;  // 0 for a stored root
  std::string nameUpper;
  REGSAM access = 0;
};

// The key one call acts on, with the machine kept alive and its database locked.
struct OpenKey {
  machine::CurrentDb current;
  machine::Db::Guard lock;
  std::shared_ptr<const KeyObject> object;  // null for a predefined key
  KeyId id = 0;
  REGSAM access = 0;

  machine::Db& db() { return *current.db; }
  bool Allows(REGSAM rights) const { return (access & rights) == rights; }
  // Whether the key still exists (always true for a predefined key).
  bool Alive();
};

// Finds the key of hKey on the current machine and locks the database. Answers ERROR_SUCCESS,
// ERROR_CANTOPEN (no machine) or ERROR_INVALID_HANDLE.
LONG Resolve(HKEY hKey, OpenKey& out);

// The rights a request stands for: generic rights mapped, WOW64 view flags dropped.
REGSAM NormalizeAccess(REGSAM requested);

// A new handle for a key of the current machine; null when the key no longer exists.
HKEY NewHandle(OpenKey& from, KeyId id, REGSAM access);
// Frees a handle; false when it was no live handle.
bool CloseHandle(HKEY hKey);

bool IsPredefined(HKEY hKey);

// Runs body and turns failures of the store into the registry's error codes: nothing is
// thrown out of a registry function.
template <class Body>
LONG Guarded(LONG storeFailure, Body&& body) {
  try {
    return body();
  } catch (const machine::MachineError&) {
    return storeFailure;
  } catch (const std::bad_alloc&) {
    return static_cast<LONG>(ERROR_OUTOFMEMORY);
  }
}

inline LONG Err(DWORD code) { return static_cast<LONG>(code); }

// Copies a name into a caller's buffer of capacity WCHARs (terminator included). Answers
// ERROR_MORE_DATA, leaving the buffer and count alone, when it does not fit; otherwise the
// count becomes the length without terminator.
LONG CopyName(const std::u16string& name, LPWSTR buffer, LPDWORD capacity);

}  // namespace qv::registry
