// Provider contexts and hashes over EVP digests.
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>

#include "platform/crypto/wincrypt.h"
#include "platform/win/last_error.h"

namespace {

struct Provider {
  int unused = 0;
};

struct Hash {
  ALG_ID algorithm = 0;
  EVP_MD_CTX* context = nullptr;
  unsigned char value[EVP_MAX_MD_SIZE] = {};
  unsigned size = 0;
  bool finished = false;
  ~Hash() { EVP_MD_CTX_free(context); }
};

// Live handles, so that a stale or made-up value is refused instead of followed.
std::mutex g_mutex;
std::unordered_set<Provider*> g_providers;
std::unordered_set<Hash*> g_hashes;

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

const EVP_MD* DigestOf(ALG_ID algorithm) {
  switch (algorithm) {
    case CALG_MD5: return EVP_md5();
    case CALG_SHA1: return EVP_sha1();
    case CALG_SHA_256: return EVP_sha256();
    default: return nullptr;
  }
}

// The hash behind a handle, finished when asked, under the lock for the whole call.
template <class Body>
BOOL WithHash(HCRYPTHASH handle, Body&& body) {
  std::lock_guard lock(g_mutex);
  auto* hash = reinterpret_cast<Hash*>(handle);
  if (!g_hashes.count(hash)) return Fail(NTE_BAD_HASH);
  return body(*hash);
}

bool Finish(Hash& hash) {
  if (hash.finished) return true;
  if (EVP_DigestFinal_ex(hash.context, hash.value, &hash.size) != 1) return false;
  hash.finished = true;
  return true;
}

BOOL Answer(const void* bytes, DWORD size, BYTE* data, DWORD* length) {
  if (!data) {
    *length = size;
    return TRUE;
  }
  if (*length < size) {
    *length = size;
    return Fail(ERROR_MORE_DATA);
  }
  std::memcpy(data, bytes, size);
  *length = size;
  return TRUE;
}

}  // namespace

BOOL CryptAcquireContextW(HCRYPTPROV* provider, LPCWSTR container, LPCWSTR providerName, DWORD providerType,
                          DWORD flags) {
  if (!provider) return Fail(ERROR_INVALID_PARAMETER);
  *provider = 0;
  if (providerName) return Fail(NTE_BAD_PROV_TYPE);
  if (providerType != PROV_RSA_FULL && providerType != PROV_RSA_AES) return Fail(NTE_BAD_PROV_TYPE);
  if (flags != CRYPT_VERIFYCONTEXT) return Fail(flags & ~CRYPT_VERIFYCONTEXT ? NTE_BAD_FLAGS : NTE_BAD_KEYSET);
  if (container) return Fail(NTE_BAD_FLAGS);
  auto* created = new (std::nothrow) Provider();
  if (!created) return Fail(NTE_NO_MEMORY);
  std::lock_guard lock(g_mutex);
  g_providers.insert(created);
  *provider = reinterpret_cast<HCRYPTPROV>(created);
  return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags) {
  if (flags) return Fail(NTE_BAD_FLAGS);
  std::lock_guard lock(g_mutex);
  auto* p = reinterpret_cast<Provider*>(provider);
  if (!g_providers.erase(p)) return Fail(NTE_BAD_UID);
  delete p;
  return TRUE;
}

BOOL CryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash) {
  if (!hash) return Fail(ERROR_INVALID_PARAMETER);
  *hash = 0;
  if (flags) return Fail(NTE_BAD_FLAGS);
  std::lock_guard lock(g_mutex);
  if (!g_providers.count(reinterpret_cast<Provider*>(provider))) return Fail(NTE_BAD_UID);
  if (key) return Fail(NTE_BAD_ALGID);
  const EVP_MD* digest = DigestOf(algorithm);
  if (!digest) return Fail(NTE_BAD_ALGID);
  auto created = std::unique_ptr<Hash>(new (std::nothrow) Hash());
  if (!created || !(created->context = EVP_MD_CTX_new())) return Fail(NTE_NO_MEMORY);
  if (EVP_DigestInit_ex(created->context, digest, nullptr) != 1) return Fail(NTE_BAD_ALGID);
  created->algorithm = algorithm;
  g_hashes.insert(created.get());
  *hash = reinterpret_cast<HCRYPTHASH>(created.release());
  return TRUE;
}

BOOL CryptHashData(HCRYPTHASH handle, const BYTE* data, DWORD length, DWORD flags) {
  return WithHash(handle, [&](Hash& hash) -> BOOL {
    if (flags) return Fail(NTE_BAD_FLAGS);
    if (!data && length) return Fail(ERROR_INVALID_PARAMETER);
    if (hash.finished) return Fail(NTE_BAD_HASH_STATE);
    if (length && EVP_DigestUpdate(hash.context, data, length) != 1) return Fail(NTE_BAD_HASH);
    return TRUE;
  });
}

BOOL CryptGetHashParam(HCRYPTHASH handle, DWORD param, BYTE* data, DWORD* length, DWORD flags) {
  return WithHash(handle, [&](Hash& hash) -> BOOL {
    if (flags) return Fail(NTE_BAD_FLAGS);
    if (!length) return Fail(ERROR_INVALID_PARAMETER);
    const DWORD size = static_cast<DWORD>(EVP_MD_CTX_get_size(hash.context));
    switch (param) {
      case HP_ALGID: return Answer(&hash.algorithm, sizeof hash.algorithm, data, length);
      case HP_HASHSIZE: return Answer(&size, sizeof size, data, length);
      case HP_HASHVAL:
        // The size query does not finish the hash; reading the value does.
        if (!data || *length < size) {
          *length = size;
          return data ? Fail(ERROR_MORE_DATA) : TRUE;
        }
        if (!Finish(hash)) return Fail(NTE_BAD_HASH);
        return Answer(hash.value, hash.size, data, length);
      default: return Fail(NTE_BAD_TYPE);
    }
  });
}

BOOL CryptDestroyHash(HCRYPTHASH handle) {
  std::lock_guard lock(g_mutex);
  auto* hash = reinterpret_cast<Hash*>(handle);
  if (!g_hashes.erase(hash)) return Fail(NTE_BAD_HASH);
  delete hash;
  return TRUE;
}
