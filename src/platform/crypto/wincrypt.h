// The cryptographic provider's hashing, on OpenSSL's libcrypto.
//
// Only ephemeral contexts are offered: CryptAcquireContextW needs CRYPT_VERIFYCONTEXT (there are
// no key containers on this machine), and any provider type of the RSA family is accepted.
// Hashes: CALG_MD5, CALG_SHA1, CALG_SHA_256. Once the value was read (HP_HASHVAL) the hash is
// finished and takes no more data (NTE_BAD_HASH_STATE).
//
// Handles are heap objects of this library; a value that is not a live handle answers
// NTE_BAD_UID (provider) or NTE_BAD_HASH (hash). Errors are set as the thread's last error and
// the functions answer FALSE, as the platform does.
//
// libcrypto is loaded on the first CryptAcquireContextW, not at start-up (a job that hashes
// nothing does not load it); when it cannot be loaded, CryptAcquireContextW fails with
// NTE_PROVIDER_DLL_FAIL and the reason is written once to standard error.
#pragma once

#include <span>
#include <vector>

#include "platform/win/errors.h"
#include "platform/win/types.h"

using HCRYPTPROV = ULONG_PTR;
using HCRYPTHASH = ULONG_PTR;
using HCRYPTKEY = ULONG_PTR;
using ALG_ID = UINT;

inline constexpr DWORD PROV_RSA_FULL = 1;
inline constexpr DWORD PROV_RSA_AES = 24;
inline constexpr DWORD CRYPT_VERIFYCONTEXT = 0xF0000000;

inline constexpr ALG_ID CALG_MD5 = 0x00008003;
inline constexpr ALG_ID CALG_SHA1 = 0x00008004;
inline constexpr ALG_ID CALG_SHA_256 = 0x0000800C;

inline constexpr DWORD HP_ALGID = 0x0001;
inline constexpr DWORD HP_HASHVAL = 0x0002;
inline constexpr DWORD HP_HASHSIZE = 0x0004;

inline constexpr DWORD NTE_BAD_UID = 0x80090001;
inline constexpr DWORD NTE_BAD_HASH = 0x80090002;
inline constexpr DWORD NTE_BAD_TYPE = 0x8009000A;
inline constexpr DWORD NTE_BAD_HASH_STATE = 0x8009000C;
inline constexpr DWORD NTE_BAD_FLAGS = 0x80090009;
inline constexpr DWORD NTE_BAD_ALGID = 0x80090008;
inline constexpr DWORD NTE_BAD_KEYSET = 0x80090016;
inline constexpr DWORD NTE_BAD_PROV_TYPE = 0x80090014;
inline constexpr DWORD NTE_NO_MEMORY = 0x8009000E;
inline constexpr DWORD NTE_PROVIDER_DLL_FAIL = 0x8009001D;

// container and provider must be null (the default provider).
QV_PLATFORM_API BOOL CryptAcquireContextW(HCRYPTPROV* provider, LPCWSTR container, LPCWSTR providerName,
                                          DWORD providerType, DWORD flags);
// Hashes made from the context stay usable after it is released, as on the platform.
QV_PLATFORM_API BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags);
// key must be 0 (no keyed hashes).
QV_PLATFORM_API BOOL CryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags,
                                     HCRYPTHASH* hash);
QV_PLATFORM_API BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags);
// Sized query: null data answers the size in *length; a short buffer ERROR_MORE_DATA with the
// size needed. HP_ALGID and HP_HASHSIZE are 4-byte numbers.
QV_PLATFORM_API BOOL CryptGetHashParam(HCRYPTHASH hash, DWORD param, BYTE* data, DWORD* length, DWORD flags);
QV_PLATFORM_API BOOL CryptDestroyHash(HCRYPTHASH hash);

namespace qv::crypto {

// The digest of bytes (CALG_MD5, CALG_SHA1, CALG_SHA_256) through the functions above, for code
// of this system outside the plug-in. Throws std::runtime_error that names the reason (an
// algorithm that is not offered, libcrypto that cannot be loaded).
QV_PLATFORM_API std::vector<BYTE> Digest(ALG_ID algorithm, std::span<const BYTE> bytes);

}  // namespace qv::crypto
