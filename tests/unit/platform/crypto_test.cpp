#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/crypto/wincrypt.h"
#include "platform/win/last_error.h"

namespace {

std::string Hex(const BYTE* bytes, DWORD size) {
  std::string out;
  char digits[3];
  for (DWORD i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
    out += digits;
  }
  return out;
}

class Hashing : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CryptAcquireContextW(&provider_, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)); }
  void TearDown() override { EXPECT_TRUE(CryptReleaseContext(provider_, 0)); }
  HCRYPTPROV provider_ = 0;
};

TEST(CryptoContext, OnlyVerifyOnlyContexts) {
  HCRYPTPROV provider = 0;
  EXPECT_FALSE(CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, 0));
  EXPECT_EQ(GetLastError(), NTE_BAD_KEYSET);
  EXPECT_FALSE(CryptAcquireContextW(&provider, nullptr, nullptr, 99, CRYPT_VERIFYCONTEXT));
  EXPECT_EQ(GetLastError(), NTE_BAD_PROV_TYPE);
  EXPECT_FALSE(CryptReleaseContext(0x1234, 0));
  EXPECT_EQ(GetLastError(), NTE_BAD_UID);
}

TEST_F(Hashing, Md5OfKnownInputsInPieces) {
  struct Case {
    ALG_ID algorithm;
    const char* input;
    const char* digest;
  };
  const Case cases[] = {
      {CALG_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {CALG_MD5, "The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {CALG_SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
  };
  for (const auto& c : cases) {
    HCRYPTHASH hash = 0;
    ASSERT_TRUE(CryptCreateHash(provider_, c.algorithm, 0, 0, &hash));
    const std::size_t n = std::strlen(c.input);
    ASSERT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>(c.input), static_cast<DWORD>(n / 2), 0));
    ASSERT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>(c.input) + n / 2, static_cast<DWORD>(n - n / 2), 0));
    DWORD size = 0;
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, nullptr, &size, 0));
    BYTE value[32] = {};
    DWORD shortSize = size - 1;
    EXPECT_FALSE(CryptGetHashParam(hash, HP_HASHVAL, value, &shortSize, 0));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0));
    EXPECT_EQ(Hex(value, size), c.digest);
    // A finished hash takes no more data.
    EXPECT_FALSE(CryptHashData(hash, value, 1, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_HASH_STATE);
    EXPECT_TRUE(CryptDestroyHash(hash));
  }
}

TEST_F(Hashing, UnknownAlgorithmsAndStaleHandlesAreRefused) {
  HCRYPTHASH hash = 0;
  EXPECT_FALSE(CryptCreateHash(provider_, 0x6610, 0, 0, &hash));
  EXPECT_EQ(GetLastError(), NTE_BAD_ALGID);
  ASSERT_TRUE(CryptCreateHash(provider_, CALG_MD5, 0, 0, &hash));
  DWORD algorithm = 0, size = sizeof algorithm;
  ASSERT_TRUE(CryptGetHashParam(hash, HP_ALGID, reinterpret_cast<BYTE*>(&algorithm), &size, 0));
  EXPECT_EQ(algorithm, CALG_MD5);
  ASSERT_TRUE(CryptDestroyHash(hash));
  EXPECT_FALSE(CryptHashData(hash, nullptr, 0, 0));
  EXPECT_EQ(GetLastError(), NTE_BAD_HASH);
}

}  // namespace
