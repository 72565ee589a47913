#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixture_modules.h"
#include "platform/kernel/resource_section.h"
#include "platform/kernel/version_info.h"
#include "platform/text/utf.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "resource_compiler.h"
#include "support/temp_machine.h"

namespace {

using qv::testing::InstallModule;

constexpr const char16_t* kResourceFile = u"C:\\Drivers\\QVCST130.DLL";

class VersionInfoTest : public qv::testing::MachineTest {
 protected:
  std::vector<BYTE> Block(LPCWSTR file) {
    DWORD handle = 99;
    DWORD size = GetFileVersionInfoSizeW(file, &handle);
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> block(size);
    if (size) {
      EXPECT_TRUE(GetFileVersionInfoW(file, 0, size, block.data()));
    }
    return block;
  }
};

std::u16string Text(const std::vector<BYTE>& block, const char16_t* key) {
  LPVOID value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), key, &value, &length)) return u"<none>";
  EXPECT_EQ(length, std::char_traits<char16_t>::length(static_cast<const char16_t*>(value)) + 1);
  return static_cast<const char16_t*>(value);
}

TEST_F(VersionInfoTest, AnswersTheFixedPartTranslationsAndStrings) {
  InstallModule(*machine_, QV_RESOURCE_MODULE, kResourceFile);
  std::vector<BYTE> block = Block(kResourceFile);
  ASSERT_FALSE(block.empty());

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&fixed), &length));
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, (6u << 16) | 1);
  EXPECT_EQ(fixed->dwFileVersionLS, (7600u << 16) | 16385);

  WORD* pairs = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&pairs), &length));
  ASSERT_EQ(length, 8u);
  EXPECT_EQ((std::vector<WORD>(pairs, pairs + 4)), (std::vector<WORD>{1033, 1200, 1031, 1200}));

  EXPECT_EQ(Text(block, u"\\StringFileInfo\\040904b0\\FileDescription"), u"Quenvalle resource component");
  EXPECT_EQ(Text(block, u"\\StringFileInfo\\040704B0\\FileDescription"), u"Quenvalle Ressourcenkomponente");
  EXPECT_EQ(Text(block, u"StringFileInfo\\040904B0\\productname"), u"Quenvalle printer driver");
  EXPECT_EQ(Text(block, u"\\StringFileInfo\\040904B0\\CompanyName"), u"<none>");
}

TEST_F(VersionInfoTest, ModulesWithoutADescriptionCarryTheProjectVersionAndTheirName) {
  InstallModule(*machine_, QV_DEFAULT_RESOURCE_MODULE, u"C:\\Drivers\\DEFAULT.DLL");
  std::vector<BYTE> block = Block(u"C:\\Drivers\\DEFAULT.DLL");
  ASSERT_FALSE(block.empty());
  EXPECT_EQ(Text(block, u"\\StringFileInfo\\040904B0\\FileDescription"), u"qv_test_module");
  EXPECT_EQ(Text(block, u"\\StringFileInfo\\040904B0\\ProductVersion"), qv::text::FromUtf8(QV_PROJECT_VERSION));
}

TEST_F(VersionInfoTest, FilesWithoutVersionInformationAnswerZero) {
  InstallModule(*machine_, QV_PLAIN_MODULE, u"C:\\Drivers\\PLAIN.DLL");
  machine_->WriteTextFile(u"C:\\Drivers\\notes.txt", "not a module");
  struct Case {
    const char16_t* file;
    DWORD error;
  };
  for (const Case& c : {Case{u"C:\\Drivers\\PLAIN.DLL", ERROR_RESOURCE_DATA_NOT_FOUND},
                        Case{u"C:\\Drivers\\notes.txt", ERROR_RESOURCE_DATA_NOT_FOUND},
                        Case{u"C:\\Drivers\\MISSING.DLL", ERROR_FILE_NOT_FOUND}}) {
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeW(c.file, nullptr), 0u) << qv::text::ToUtf8(c.file);
    EXPECT_EQ(GetLastError(), c.error) << qv::text::ToUtf8(c.file);
  }
}

TEST_F(VersionInfoTest, ABlockCutShortAnswersOnlyWhatWasCopied) {
  InstallModule(*machine_, QV_RESOURCE_MODULE, kResourceFile);
  std::vector<BYTE> whole = Block(kResourceFile);
  std::size_t firstRecord = sizeof(qv::kernel::VersionBlockHeader) + 8 + 4 + sizeof(VS_FIXEDFILEINFO);
  std::vector<BYTE> cut(firstRecord);
  ASSERT_TRUE(GetFileVersionInfoW(kResourceFile, 0, static_cast<DWORD>(cut.size()), cut.data()));
  LPVOID value = nullptr;
  UINT length = 0;
  EXPECT_TRUE(VerQueryValueW(cut.data(), u"\\", &value, &length));
  EXPECT_FALSE(VerQueryValueW(cut.data(), u"\\VarFileInfo\\Translation", &value, &length));
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(Text(cut, u"\\StringFileInfo\\040904B0\\FileDescription"), u"<none>");
}

// Any prefix of a module file is read without going past the file or the section.
TEST_F(VersionInfoTest, TruncatedModuleFilesAreReadSafely) {
  std::ifstream in(QV_RESOURCE_MODULE, std::ios::binary);
  std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 1000u);
  for (std::size_t size = 0; size < bytes.size(); size += 1 + size / 8) {
    machine_->WriteFile(u"C:\\Drivers\\CUT.DLL", std::span<const BYTE>(bytes.data(), size));
    EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\Drivers\\CUT.DLL", nullptr), 0u) << size;
  }
}

std::vector<BYTE> Section() {
  auto bytes = qv::qvrc::CompileResources(R"({"stringTables": {"1033": {"1": "a"}}})");
  return std::vector<BYTE>(bytes.begin(), bytes.end());
}

void Put32(std::vector<BYTE>& bytes, std::size_t at, DWORD value) { std::memcpy(bytes.data() + at, &value, 4); }

TEST(ResourceSectionTest, DamagedSectionsAreRefused) {
  ASSERT_NE(qv::kernel::ParseResourceSection(Section()).image, nullptr);
  struct Damage {
    const char* what;
    std::size_t at;
    DWORD value;
  };
  constexpr std::size_t kEntry = sizeof(qv::kernel::ResourceSectionHeader);
  for (const Damage& d : {Damage{"magic", 0, 0x53525651u ^ 1},
                          Damage{"entry count beyond the section", 8, 0x10000000u},
                          Damage{"total size beyond the bytes", 12, 0x7FFFFFFFu},
                          Damage{"data offset inside the table", kEntry + 8, 4},
                          Damage{"misaligned data offset", kEntry + 8, 34},
                          Damage{"data offset beyond the section", kEntry + 8, 0xFFFFFF00u},
                          Damage{"data size beyond the section", kEntry + 12, 0xFFFFFFF0u}}) {
    std::vector<BYTE> bytes = Section();
    Put32(bytes, d.at, d.value);
    auto result = qv::kernel::ParseResourceSection(bytes);
    EXPECT_EQ(result.image, nullptr) << d.what;
    EXPECT_EQ(result.error, ERROR_BAD_FORMAT) << d.what;
  }
}

TEST(ResourceCompilerTest, BadDescriptionsNameTheMember) {
  struct Case {
    const char* description;
    const char* names;
  };
  for (const Case& c : {Case{R"({"verison": {}})", "description.verison"},
                        Case{R"({"version": {"fileVersion": "1.2.3"}})", "version.fileVersion"},
                        Case{R"({"version": {"fileVersion": "1.2.3.65536"}})", "version.fileVersion"},
                        Case{R"({"version": {"fileVersion": "1.0.0.0", "strings": {"0409": {}}}})", "version.strings.0409"},
                        Case{R"({"stringTables": {"english": {}}})", "stringTables.english"},
                        Case{R"({"stringTables": {"1033": {"70000": "x"}}})", "stringTables.1033.70000"},
                        Case{"[1,", "description"}}) {
    try {
      qv::qvrc::CompileResources(c.description);
      ADD_FAILURE() << c.description;
    } catch (const qv::qvrc::DescriptionError& e) {
      EXPECT_NE(std::string(e.what()).find(c.names), std::string::npos) << e.what();
    }
  }
}

}  // namespace
