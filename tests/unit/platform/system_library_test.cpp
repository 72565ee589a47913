#include "platform/kernel/system_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/crypto/wincrypt.h"
#include "platform/kernel/symbols.h"

namespace {

using qv::kernel::Function;
using qv::kernel::SystemLibrary;

TEST(SystemLibrary, AFunctionOfAPresentLibraryIsCalledWithItsDeclaredType) {
  static SystemLibrary libm("libm.so.6", "tests", "libc6");
  auto* cosine = Function<decltype(::cos)>(libm, "cos");
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(libm.Error(), "");

  // A name the library lacks is refused and named; the library itself stays usable.
  EXPECT_EQ(libm.Symbol("qv_no_such_function"), nullptr);
  EXPECT_NE(libm.Error().find("qv_no_such_function"), std::string::npos) << libm.Error();
  EXPECT_NE(Function<decltype(::sin)>(libm, "sin"), nullptr);
}

TEST(SystemLibrary, AMissingLibrarySaysWhatItIsForAndWhatToInstallOnce) {
  static SystemLibrary missing("libqv-no-such-library.so.9", "the tests", "qv-test-package");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(missing.Load());
  EXPECT_EQ(missing.Symbol("anything"), nullptr);
  EXPECT_FALSE(missing.Load());
  const std::string written = testing::internal::GetCapturedStderr();
  const std::string error = missing.Error();
  for (const char* part : {"libqv-no-such-library.so.9", "the tests", "install qv-test-package"})
    EXPECT_NE(error.find(part), std::string::npos) << part << " in " << error;
  EXPECT_EQ(written, error + "\n");  // once, however often it is asked for
}

bool Loaded(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// Each runs in a fresh process (the test program started again for this test alone), so that
// no other test has loaded the library before: a program that links the platform does not load
// libcrypto or libdw at start-up, and the first hash or symbol session does.
TEST(SystemLibraryDeathTest, LibcryptoAndLibdwLoadOnFirstUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (Loaded("libcrypto.so.3") || Loaded("libdw.so.1")) std::_Exit(1);
        HCRYPTPROV provider = 0;
        if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) std::_Exit(2);
        CryptReleaseContext(provider, 0);
        if (!Loaded("libcrypto.so.3") || Loaded("libdw.so.1")) std::_Exit(3);
        const auto process = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
        if (!SymInitialize(process, nullptr, FALSE)) std::_Exit(4);
        SymCleanup(process);
        std::_Exit(Loaded("libdw.so.1") ? 0 : 5);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Digest, Sha256AndMd5OfKnownInputs) {
  const std::string text = "abc";
  const std::span<const BYTE> bytes(reinterpret_cast<const BYTE*>(text.data()), text.size());
  const auto hex = [](const std::vector<BYTE>& digest) {
    std::string out;
    for (BYTE b : digest) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
    return out;
  };
  EXPECT_EQ(hex(qv::crypto::Digest(CALG_SHA_256, bytes)),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex(qv::crypto::Digest(CALG_MD5, bytes)), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_THROW(qv::crypto::Digest(0x1234, bytes), std::runtime_error);
}

}  // namespace
