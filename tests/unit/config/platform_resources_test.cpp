#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_modules.h"
#include "platform/kernel/module.h"
#include "platform/kernel/resources.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "support/temp_machine.h"

namespace {

using qv::testing::InstallModule;
using qv::testing::kDriverDir;

class ResourcesTest : public qv::testing::MachineTest {
 protected:
  HMODULE Load(const char* built, std::u16string_view name) {
    std::u16string path = std::u16string(kDriverDir) + std::u16string(name);
    InstallModule(*machine_, built, path);
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    EXPECT_NE(module, nullptr) << GetLastError();
    loaded_.push_back(module);
    return module;
  }
  void TearDown() override {
    for (HMODULE m : loaded_) FreeLibrary(m);
  }
  std::vector<HMODULE> loaded_;
};

std::u16string String(HMODULE module, UINT id, int bufferMax = 256) {
  std::u16string buffer(static_cast<std::size_t>(bufferMax) + 1, u'#');
  int n = LoadStringW(module, id, buffer.data(), bufferMax);
  return buffer.substr(0, static_cast<std::size_t>(n));
}

TEST_F(ResourcesTest, StringBlocksAreFoundByLanguageAndMissingPartsAreNamed) {
  HMODULE module = Load(QV_RESOURCE_MODULE, u"QVCST130.DLL");
  LPCWSTR block = MAKEINTRESOURCEW(174 / 16 + 1);
  HRSRC german = FindResourceExW(module, RT_STRING, block, 1031);
  ASSERT_NE(german, nullptr);
  EXPECT_GT(SizeofResource(module, german), 16u * 2);

  struct Missing {
    LPCWSTR type;
    LPCWSTR name;
    WORD language;
    DWORD error;
  };
  for (const Missing& c : {Missing{RT_STRING, block, 1036, ERROR_RESOURCE_LANG_NOT_FOUND},
                           Missing{RT_STRING, MAKEINTRESOURCEW(99), 1033, ERROR_RESOURCE_NAME_NOT_FOUND},
                           Missing{MAKEINTRESOURCEW(5), block, 1033, ERROR_RESOURCE_TYPE_NOT_FOUND},
                           Missing{RT_STRING, u"NAMED", 1033, ERROR_RESOURCE_NAME_NOT_FOUND}}) {
    SetLastError(0);
    EXPECT_EQ(FindResourceExW(module, c.type, c.name, c.language), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // "#11" names the same block as MAKEINTRESOURCEW(11).
  EXPECT_EQ(FindResourceExW(module, RT_STRING, u"#11", 1031), german);
}

TEST_F(ResourcesTest, LoadStringFollowsTheUserInterfaceLanguage) {
  HMODULE module = Load(QV_RESOURCE_MODULE, u"QVCST130.DLL");
  machine_->SetUiLanguage(1033);
  EXPECT_EQ(String(module, 174), u"Untitled");
  EXPECT_EQ(String(module, 16), u"Second block");
  EXPECT_EQ(String(module, 175), u"");  // present but empty
  EXPECT_EQ(String(module, 177), u"");  // never defined in its block
  EXPECT_EQ(String(module, 174, 4), u"Unt");
  machine_->SetUiLanguage(1031);
  EXPECT_EQ(String(module, 174), u"Unbenannt");
  EXPECT_EQ(String(module, 16), u"Second block");  // only in English: the block of another language

  const WCHAR* inside = nullptr;
  EXPECT_EQ(LoadStringW(module, 176, reinterpret_cast<LPWSTR>(&inside), 0), 5);
  EXPECT_EQ(std::u16string(inside, 5), u"Kopie");
}

TEST_F(ResourcesTest, EnumerationsAnswerInAscendingOrderAndStopWhenAsked) {
  HMODULE module = Load(QV_RESOURCE_MODULE, u"QVCST130.DLL");
  std::vector<WORD> types;
  ASSERT_TRUE(EnumResourceTypesW(
      module,
      [](HMODULE, LPWSTR type, LONG_PTR param) -> BOOL {
        reinterpret_cast<std::vector<WORD>*>(param)->push_back(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(type)));
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&types)));
  EXPECT_EQ(types, (std::vector<WORD>{6, 16}));

  std::vector<WORD> languages;
  auto collect = [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) -> BOOL {
    reinterpret_cast<std::vector<WORD>*>(param)->push_back(language);
    return TRUE;
  };
  ASSERT_TRUE(EnumResourceLanguagesW(module, RT_STRING, MAKEINTRESOURCEW(11), collect,
                                     reinterpret_cast<LONG_PTR>(&languages)));
  EXPECT_EQ(languages, (std::vector<WORD>{1031, 1033}));

  auto stop = [](HMODULE, LPCWSTR, LPCWSTR, WORD, LONG_PTR) -> BOOL { return FALSE; };
  EXPECT_FALSE(EnumResourceLanguagesW(module, RT_STRING, MAKEINTRESOURCEW(11), stop, 0));
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_ENUM_USER_STOP);
}

TEST_F(ResourcesTest, AModuleWithoutTheSectionHasNoResources) {
  HMODULE module = Load(QV_PLAIN_MODULE, u"PLAIN.DLL");
  SetLastError(0);
  EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(1), RT_VERSION), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
  EXPECT_FALSE(EnumResourceTypesW(module, [](HMODULE, LPWSTR, LONG_PTR) -> BOOL { return TRUE; }, 0));
  WCHAR buffer[8] = u"x";
  EXPECT_EQ(LoadStringW(module, 174, buffer, 8), 0);
  EXPECT_EQ(buffer[0], 0);
}

TEST_F(ResourcesTest, HandlesThePlatformDidNotGiveAreRefused) {
  int notAResource = 0;
  auto* bogus = reinterpret_cast<HRSRC>(&notAResource);
  SetLastError(0);
  EXPECT_EQ(LoadResource(nullptr, bogus), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SizeofResource(nullptr, bogus), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ResourcesTest, ResourceDataOutlivesTheModule) {
  HMODULE module = Load(QV_RESOURCE_MODULE, u"QVCST130.DLL");
  HRSRC block = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(11), 1033);
  ASSERT_NE(block, nullptr);
  const void* data = LockResource(LoadResource(module, block));
  FreeLibrary(module);
  loaded_.clear();
  EXPECT_EQ(LockResource(LoadResource(nullptr, block)), data);
}

}  // namespace
