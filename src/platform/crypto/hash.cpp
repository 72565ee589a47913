// Provider contexts and hashes over EVP digests, with libcrypto loaded on first use.
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "platform/crypto/wincrypt.h"
#include "platform/kernel/system_library.h"
#include "platform/win/last_error.h"

namespace {

constinit qv::kernel::SystemLibrary g_libcrypto("libcrypto.so.3", "hashes", "libssl3");

// The EVP functions that the provider uses, each with its declared type.
struct Evp {
  decltype(EVP_md5)* md5;
  decltype(EVP_sha1)* sha1;
  decltype(EVP_sha256)* sha256;
  decltype(EVP_MD_CTX_new)* newContext;
  decltype(EVP_MD_CTX_free)* freeContext;
  decltype(EVP_MD_CTX_get0_md)* contextDigest;
  decltype(EVP_MD_get_size)* digestSize;
  decltype(EVP_DigestInit_ex)* init;
  decltype(EVP_DigestUpdate)* update;
  decltype(EVP_DigestFinal_ex)* final;

  bool Complete() const {
    return md5 && sha1 && sha256 && newContext && freeContext && contextDigest && digestSize && init && update &&
           final;
  }
};

// The functions, loaded the first time; null when libcrypto cannot be had.
const Evp* Functions() {
  static const Evp* const functions = []() -> const Evp* {
    using qv::kernel::Function;
    static Evp evp{Function<decltype(EVP_md5)>(g_libcrypto, "EVP_md5"),
                   Function<decltype(EVP_sha1)>(g_libcrypto, "EVP_sha1"),
                   Function<decltype(EVP_sha256)>(g_libcrypto, "EVP_sha256"),
                   Function<decltype(EVP_MD_CTX_new)>(g_libcrypto, "EVP_MD_CTX_new"),
                   Function<decltype(EVP_MD_CTX_free)>(g_libcrypto, "EVP_MD_CTX_free"),
                   Function<decltype(EVP_MD_CTX_get0_md)>(g_libcrypto, "EVP_MD_CTX_get0_md"),
                   Function<decltype(EVP_MD_get_size)>(g_libcrypto, "EVP_MD_get_size"),
                   Function<decltype(EVP_DigestInit_ex)>(g_libcrypto, "EVP_DigestInit_ex"),
                   Function<decltype(EVP_DigestUpdate)>(g_libcrypto, "EVP_DigestUpdate"),
                   Function<decltype(EVP_DigestFinal_ex)>(g_libcrypto, "EVP_DigestFinal_ex")};
    return evp.Complete() ? &evp : nullptr;
  }();
  return functions;
}

// Only called for handles that exist, so after Functions() answered.
const Evp& Loaded() { return *Functions(); }

struct Provider {
  int unused = 0;
};

struct Hash {
  ALG_ID algorithm = 0;
  EVP_MD_CTX* context = nullptr;
  unsigned char value[EVP_MAX_MD_SIZE] = {};
  unsigned size = 0;
  bool finished = false;
  ~Hash() {
    if (context) Loaded().freeContext(context);
  }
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
    case CALG_MD5: return Loaded().md5();
    case CALG_SHA1: return Loaded().sha1();
    case CALG_SHA_256: return Loaded().sha256();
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
  if (Loaded().final(hash.context, hash.value, &hash.size) != 1) return false;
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
  if (!Functions()) return Fail(NTE_PROVIDER_DLL_FAIL);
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
  if (!created || !(created->context = Loaded().newContext())) return Fail(NTE_NO_MEMORY);
  if (Loaded().init(created->context, digest, nullptr) != 1) return Fail(NTE_BAD_ALGID);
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
    if (length && Loaded().update(hash.context, data, length) != 1) return Fail(NTE_BAD_HASH);
    return TRUE;
  });
}

BOOL CryptGetHashParam(HCRYPTHASH handle, DWORD param, BYTE* data, DWORD* length, DWORD flags) {
  return WithHash(handle, [&](Hash& hash) -> BOOL {
    if (flags) return Fail(NTE_BAD_FLAGS);
    if (!length) return Fail(ERROR_INVALID_PARAMETER);
    const DWORD size = static_cast<DWORD>(Loaded().digestSize(Loaded().contextDigest(hash.context)));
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

namespace qv::crypto {

std::vector<BYTE> Digest(ALG_ID algorithm, std::span<const BYTE> bytes) {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
    const std::string reason = g_libcrypto.Error();
    throw std::runtime_error(reason.empty() ? "no cryptographic provider" : reason);
  }
  HCRYPTHASH hash = 0;
  std::vector<BYTE> value(EVP_MAX_MD_SIZE);
  DWORD size = static_cast<DWORD>(value.size());
  const bool done = CryptCreateHash(provider, algorithm, 0, 0, &hash) &&
                    CryptHashData(hash, bytes.data(), static_cast<DWORD>(bytes.size()), 0) &&
                    CryptGetHashParam(hash, HP_HASHVAL, value.data(), &size, 0);
  if (hash) CryptDestroyHash(hash);
  CryptReleaseContext(provider, 0);
  if (!done) throw std::runtime_error("cannot make a digest of algorithm " + std::to_string(algorithm));
  value.resize(size);
  return value;
}

}  // namespace qv::crypto
