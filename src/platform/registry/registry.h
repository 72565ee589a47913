// The registry functions over the current machine's machine.db (see machine/current.h and
// machine/registry_store.h for how the tree is stored).
//
// The functions keep the platform's contracts: they return the error code (they do not touch
// the thread's last error), sized queries are answered in two calls, and names compare without
// regard to case.
//
// Handles. An HKEY from RegOpenKeyExW, RegCreateKeyExW or RegConnectRegistryW is a heap object
// that records the key and the access rights it was opened with; RegCloseKey frees it. A value
// that is neither a predefined key nor a live handle answers ERROR_INVALID_HANDLE (a closed
// handle is never read). A handle belongs to the machine that was current when it was opened:
// used after another machine was bound, it answers ERROR_INVALID_HANDLE. A handle whose key was
// deleted (through another handle, another process, or a restart for volatile keys) answers
// ERROR_KEY_DELETED. A handle knows its key by id, parent and name; SQLite may give a deleted
// key's id to a new key, so a handle to a key deleted and then made again under the same parent
// and name finds the new key (Windows would answer ERROR_KEY_DELETED there).
//
// Predefined keys act with every access right. HKEY_CURRENT_USER is resolved at each call to
// the key of the machine's current user below HKEY_USERS (made when missing).
//
// Without a current machine every call that needs the store answers ERROR_CANTOPEN. A store
// that fails while reading answers ERROR_CANTREAD, while writing ERROR_CANTWRITE (nothing is
// written then).
//
// Access rights checked: KEY_QUERY_VALUE for value queries, value enumeration and
// RegQueryInfoKeyW; KEY_SET_VALUE to set or delete values; KEY_ENUMERATE_SUB_KEYS to enumerate
// subkeys; KEY_CREATE_SUB_KEY on the parent when RegCreateKeyExW must make a key (opening an
// existing key needs no right on the parent); DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE
// for RegDeleteTreeW. A refusal answers ERROR_ACCESS_DENIED. The GENERIC_* rights and
// MAXIMUM_ALLOWED map onto key rights; the KEY_WOW64_* flags are accepted and ignored (there is
// one view of the registry).
//
// Not kept: security descriptors, last-write times (RegQueryInfoKeyW and RegEnumKeyExW answer
// a zero FILETIME), symbolic-link keys. RegGetValueW never expands REG_EXPAND_SZ values: they
// match RRF_RT_REG_EXPAND_SZ (which the platform requires to come with RRF_NOEXPAND) and
// RRF_RT_ANY, and with RRF_RT_REG_SZ alone they answer ERROR_UNSUPPORTED_TYPE.
#pragma once

#include "platform/win/access.h"
#include "platform/win/errors.h"
#include "platform/win/types.h"

// Predefined keys, sign-extended as the platform's 64-bit values are.
#define QV_PREDEFINED_HKEY(v) (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(v)))))
#define HKEY_CLASSES_ROOT QV_PREDEFINED_HKEY(0x80000000u)
#define HKEY_CURRENT_USER QV_PREDEFINED_HKEY(0x80000001u)
#define HKEY_LOCAL_MACHINE QV_PREDEFINED_HKEY(0x80000002u)
#define HKEY_USERS QV_PREDEFINED_HKEY(0x80000003u)

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_RESOURCE_LIST = 8;
inline constexpr DWORD REG_FULL_RESOURCE_DESCRIPTOR = 9;
inline constexpr DWORD REG_RESOURCE_REQUIREMENTS_LIST = 10;
inline constexpr DWORD REG_QWORD = 11;
inline constexpr DWORD REG_QWORD_LITTLE_ENDIAN = 11;

// Access rights.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = (STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE;
inline constexpr REGSAM KEY_WRITE = (STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_ALL_ACCESS = (STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY |
                                          KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY | KEY_CREATE_LINK) &
                                         ~SYNCHRONIZE;
static_assert(KEY_READ == 0x20019 && KEY_WRITE == 0x20006 && KEY_ALL_ACCESS == 0xF003F);

// RegCreateKeyExW options and dispositions.
inline constexpr DWORD REG_OPTION_RESERVED = 0x0;
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0x0;
inline constexpr DWORD REG_OPTION_VOLATILE = 0x1;
inline constexpr DWORD REG_OPTION_CREATE_LINK = 0x2;
inline constexpr DWORD REG_OPTION_BACKUP_RESTORE = 0x4;
inline constexpr DWORD REG_OPTION_OPEN_LINK = 0x8;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// RegGetValueW flags: the types a caller accepts, and how.
inline constexpr DWORD RRF_RT_REG_NONE = 0x00000001;
inline constexpr DWORD RRF_RT_REG_SZ = 0x00000002;
inline constexpr DWORD RRF_RT_REG_EXPAND_SZ = 0x00000004;
inline constexpr DWORD RRF_RT_REG_BINARY = 0x00000008;
inline constexpr DWORD RRF_RT_REG_DWORD = 0x00000010;
inline constexpr DWORD RRF_RT_REG_MULTI_SZ = 0x00000020;
inline constexpr DWORD RRF_RT_REG_QWORD = 0x00000040;
inline constexpr DWORD RRF_RT_DWORD = RRF_RT_REG_BINARY | RRF_RT_REG_DWORD;
inline constexpr DWORD RRF_RT_QWORD = RRF_RT_REG_BINARY | RRF_RT_REG_QWORD;
inline constexpr DWORD RRF_RT_ANY = 0x0000FFFF;
inline constexpr DWORD RRF_SUBKEY_WOW6464KEY = 0x00010000;
inline constexpr DWORD RRF_SUBKEY_WOW6432KEY = 0x00020000;
inline constexpr DWORD RRF_NOEXPAND = 0x10000000;
inline constexpr DWORD RRF_ZEROONFAILURE = 0x20000000;

// Keys.
QV_PLATFORM_API LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
QV_PLATFORM_API LONG RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
QV_PLATFORM_API LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                                     REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes,
                                     PHKEY phkResult, LPDWORD lpdwDisposition);
QV_PLATFORM_API LONG RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
// Deletes a key without subkeys (one with subkeys is refused with ERROR_ACCESS_DENIED, as the
// platform does); an empty lpSubKey names hKey itself.
QV_PLATFORM_API LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
QV_PLATFORM_API LONG RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved);
// Deletes the subkey with everything below it; with a null lpSubKey, the subkeys and values of
// hKey (which stays).
QV_PLATFORM_API LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);
QV_PLATFORM_API LONG RegCloseKey(HKEY hKey);
// Only the local computer answers: lpMachineName null, empty, or its computer name (with or
// without leading backslashes), and only for HKEY_LOCAL_MACHINE and HKEY_USERS. Any other
// machine answers ERROR_BAD_NETPATH. The handle is closed with RegCloseKey.
QV_PLATFORM_API LONG RegConnectRegistryW(LPCWSTR lpMachineName, HKEY hKey, PHKEY phkResult);

// Enumeration: subkeys by name without regard to case, values in the order they were first set.
// A name buffer too small answers ERROR_MORE_DATA and leaves the count as it was (the longest
// name is known from RegQueryInfoKeyW); the end answers ERROR_NO_MORE_ITEMS.
QV_PLATFORM_API LONG RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName);
QV_PLATFORM_API LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                                   LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
// The data follows the RegQueryValueExW contract (null lpData: size only; short: ERROR_MORE_DATA
// with the size needed).
QV_PLATFORM_API LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                                   LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
// Lengths are in WCHARs without terminator, data sizes in bytes.
QV_PLATFORM_API LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                      LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                      LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                      LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime);

// Values. A null or empty name is the key's default value.
// RegQueryValueExW: null lpData answers the size in *lpcbData; a buffer shorter than the data
// answers ERROR_MORE_DATA with the size needed (the buffer is left as it was); the stored bytes
// are returned as they are (no terminator is added to strings).
QV_PLATFORM_API LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                      LPBYTE lpData, LPDWORD lpcbData);
// As RegQueryValueExW, with the type restriction of dwFlags, an optional subkey, and strings
// that always come back terminated (the size counts the terminator).
QV_PLATFORM_API LONG RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType,
                                  PVOID pvData, LPDWORD pcbData);
QV_PLATFORM_API LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                                    DWORD cbData);
QV_PLATFORM_API LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
