#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <deque>
#include <filesystem>

#include "config/block.h"
#include "config/environment_queries.h"
#include "config/file_names.h"
#include "config/print_processor.h"
#include "config/printer_lists.h"
#include "config/text_convert.h"
#include "config/ui_string.h"
#include "config_fixture.h"
#include "platform/kernel/debug.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "platform/win/last_error.h"

namespace {

using qv::config::FreeBlock;
using qv::machine::Hive;
using qv::testing::ConfigTest;
using qv::testing::InstallModule;
using qv::testing::kPrinter;

TEST(FileNameTest, TheFileNameIsTheUpperCasedTextAfterTheLastBackslash) {
  WCHAR copy[256], name[256];
  EXPECT_EQ(std::u16string(qv::config::GetUpperFileName(u"C:\\Drivers\\qvcst130.dll", copy, name)), u"QVCST130.DLL");
  EXPECT_EQ(std::u16string(copy), u"C:\\Drivers\\qvcst130.dll");
  EXPECT_EQ(std::u16string(qv::config::GetUpperFileName(u"nobackslash.dll", copy, name)), u"");
  std::u16string longPath = u"C:\\" + std::u16string(300, u'a');
  qv::config::GetUpperFileName(longPath.c_str(), copy, name);
  EXPECT_EQ(qv::text::Length(copy), 255u);
  EXPECT_EQ(qv::text::Length(name), 252u);
}

TEST_F(ConfigTest, FileVersionTextJoinsTheFourNumbers) {
  char text[256] = "x";
  DWORD hasVersion = 0;
  EXPECT_TRUE(qv::config::GetFileVersionText(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVCST130.DLL", text,
                                             &hasVersion));
  EXPECT_STREQ(text, "6.1.7600.16385");
  EXPECT_EQ(hasVersion, 1u);

  InstallModule(*machine_, QV_PLAIN_MODULE, u"C:\\Drivers\\PLAIN.DLL");
  hasVersion = 7;
  EXPECT_FALSE(qv::config::GetFileVersionText(u"C:\\Drivers\\PLAIN.DLL", text, &hasVersion));
  EXPECT_STREQ(text, "");
  EXPECT_EQ(hasVersion, 7u);
}

TEST_F(ConfigTest, TextConversionsGiveNewBlocks) {
  char* narrow = nullptr;
  ASSERT_EQ(qv::config::ToMultiByte(u"", &narrow, 65001), 1);
  EXPECT_STREQ(narrow, "");
  FreeBlock(narrow);
  ASSERT_EQ(qv::config::ToMultiByte(u"Gr\u00fc\u00dfe", &narrow, 65001), 1);
  EXPECT_STREQ(narrow, "Gr\xc3\xbc\xc3\x9f" "e");
  FreeBlock(narrow);
  EXPECT_EQ(qv::config::ToMultiByte(nullptr, &narrow, 65001), 0);
  EXPECT_EQ(narrow, nullptr);

  WCHAR* wide = nullptr;
  ASSERT_EQ(qv::config::ToWideChar(&wide, "caf\xe9"), 1);  // ANSI code page 1252
  EXPECT_EQ(std::u16string(wide), u"caf\u00e9");
  FreeBlock(wide);
  EXPECT_EQ(qv::config::ToWideChar(nullptr, "x"), 0);
}

// A DeviceCapabilitiesW that answers from a script: each call takes the next answer (-1 fails).
std::deque<int> g_answers;
int ScriptedCapabilities(LPCWSTR, LPCWSTR port, WORD, LPWSTR, const DEVMODEW*) {
  EXPECT_EQ(std::u16string(port), u"LPT1:");
  if (g_answers.empty()) return -1;
  int answer = g_answers.front();
  g_answers.pop_front();
  SetLastError(50);
  return answer;
}

TEST(PrinterListTest, FailedFillsAreRepeatedFourTimes) {
  struct Case {
    std::deque<int> answers;
    int result;
    std::vector<std::string> diagnostics;
  };
  const Case cases[] = {
      {{3, 3}, 1, {}},
      {{3, -1, -1, 3}, 1, {"CQVCommon::BGetPaperSizeIndices(2)::- 50 ", "50 DeviceCapabilities Passed"}},
      {{3, -1, -1, -1, -1, -1}, 0, {"CQVCommon::BGetPaperSizeIndices(2)::- 50 ", "50 ", "50 ", "50 ", "50 "}},
      {{-1, 3, 3}, 0, {}},  // the count is asked once
  };
  for (const Case& c : cases) {
    g_answers = c.answers;
    qv::kernel::ClearDiagnostics();
    DWORD count = 0;
    WORD* block = reinterpret_cast<WORD*>(1);
    EXPECT_EQ(qv::config::BGetPaperSizeIndices(kPrinter, nullptr, &count, &block, &ScriptedCapabilities), c.result);
    EXPECT_EQ(block == nullptr, c.result == 0);
    EXPECT_EQ(qv::kernel::DiagnosticLines(), c.diagnostics);
    FreeBlock(block);
  }
  // Paper names repeat the count query too, and write no diagnostics.
  g_answers = {-1, -1, 2, 2};
  qv::kernel::ClearDiagnostics();
  DWORD count = 0;
  WCHAR* names = nullptr;
  EXPECT_EQ(qv::config::BGetPaperNames(kPrinter, nullptr, &count, &names, &ScriptedCapabilities), 1);
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(qv::kernel::DiagnosticLines().empty());
  FreeBlock(names);
}

TEST_F(ConfigTest, PrinterListsComeFromTheSpooler) {
  machine_->AddPrinter({.name = u"Lists", .port = u"LPT1:", .driver = u"QV Printer 4500 Driver",
                        .papers = {{1, u"Letter"}, {9, u"A4"}}, .mediaTypes = {{257, u"Plain"}}});
  DWORD count = 0;
  WORD* papers = nullptr;
  ASSERT_EQ(qv::config::BGetPaperSizeIndices(u"Lists", nullptr, &count, &papers), 1);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(papers[0], 1);
  EXPECT_EQ(papers[1], 9);
  EXPECT_EQ(papers[2], 0);  // the block's extra element stays zero
  FreeBlock(papers);
  WCHAR* names = nullptr;
  ASSERT_EQ(qv::config::BGetMediaTypeNames(u"Lists", &count, &names), 1);
  EXPECT_EQ(std::u16string(names), u"Plain");
  FreeBlock(names);
  DWORD* media = nullptr;
  ASSERT_EQ(qv::config::BGetMediaTypeIndices(u"Lists", &count, &media), 1);
  EXPECT_EQ(media[0], 257u);
  FreeBlock(media);
  EXPECT_EQ(qv::config::BGetMediaTypeIndices(u"No such printer", &count, &media), 0);
}

TEST(LanguageCodeTest, PrimaryLanguageAndTheSubLanguagesThatMatter) {
  struct Case {
    LANGID language;
    const char16_t* code;
  };
  for (const Case& c : {Case{0x0404, u"HT"}, Case{0x0C04, u"HT"}, Case{0x1404, u"HT"}, Case{0x0804, u"HC"},
                        Case{0x1004, u"HC"}, Case{0x041A, u"HR"}, Case{0x081A, u"SR"}, Case{0x0409, u"EN"},
                        Case{0x0809, u"EN"}, Case{0x0407, u"DE"}, Case{0x0807, u"DE"}, Case{0x0411, u"JA"},
                        Case{0x043F, u"KK"}, Case{0x042A, u"VI"}, Case{0x0415, u"PL"}, Case{0x0429, u"EN"},
                        Case{0, u"EN"}}) {
    WCHAR code[4] = u"xxx";
    qv::config::GetLanguageCode(c.language, code);
    EXPECT_EQ(std::u16string(code), c.code) << std::hex << c.language;
  }
}

TEST_F(ConfigTest, PrintProcessorsAreTheMakersTheSystemsOrOthers) {
  struct Case {
    const char16_t* name;
    int kind;
    const char16_t* after;
  };
  for (const Case& c : {Case{u"winprint.dll", 2, u"winprint.dll"}, Case{u"QVCPP200.DLL", 1, u"QVCPP200.DLL"},
                        Case{u"QvCpp200.Dll", 1, u"QvCpp200.Dll"}, Case{u"qvother.dll", 1, u"QVCPP200.DLL"},
                        Case{u"hpprint.dll", 3, u"hpprint.dll"}}) {
    WCHAR name[256] = {};
    std::char_traits<char16_t>::copy(name, c.name, qv::text::Length(c.name));
    EXPECT_EQ(qv::config::ClassifyPrintProcessor(printer_, name), c.kind) << qv::text::ToUtf8(c.name);
    EXPECT_EQ(std::u16string(name), c.after);
  }
  // A driver without INI file has no processor of the maker's: the prefix still names it.
  AddPrinter(u"No INI", {u"QVPS5.DLL"});
  WCHAR name[256] = u"QVCPP130.DLL";
  EXPECT_EQ(qv::config::ClassifyPrintProcessor(Open(u"No INI"), name), 1);
  EXPECT_EQ(std::u16string(name), u"");
}

TEST_F(ConfigTest, DataTypesOfAPrintProcessorAreCounted) {
  machine_->AddPrintProcessorDatatype(u"qvproc", u"RAW");
  machine_->AddPrintProcessorDatatype(u"qvproc", u"NT EMF 1.008");
  EXPECT_EQ(qv::config::CountPrintProcessorDatatypes(nullptr, u"qvproc"), 2u);
  EXPECT_EQ(qv::config::CountPrintProcessorDatatypes(nullptr, u""), 0u);
  EXPECT_EQ(qv::config::CountPrintProcessorDatatypes(nullptr, u"unknown"), 0u);
}

TEST_F(ConfigTest, BorderlessFormsAreValuesOfTheirKey) {
  constexpr const char16_t* kKey = u"Software\\Quenvalle\\QV Unidrv\\Borderless Forms";
  EXPECT_FALSE(qv::config::IsBorderlessForm(u"Letter"));
  EXPECT_TRUE(machine_->RegistryKeyExists(Hive::LocalMachine, kKey));  // made by the first query
  machine_->SetRegistryString(Hive::LocalMachine, kKey, u"Letter Borderless", u"1");
  machine_->SetRegistryString(Hive::LocalMachine, kKey, u"Huge", std::u16string(200, u'x'));
  EXPECT_TRUE(qv::config::IsBorderlessForm(u"letter borderless"));
  EXPECT_FALSE(qv::config::IsBorderlessForm(u"Huge"));  // data beyond 260 bytes
}

TEST_F(ConfigTest, UrlsOpenOnlyWithARegisteredBrowser) {
  EXPECT_FALSE(qv::config::OpenUrlInBrowser(u"10.0.0.5"));
  machine_->WriteTextFile(u"C:\\Tools\\browser.sh",
                          "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/seen.tmp\"\n"
                          "mv \"$(dirname \"$0\")/seen.tmp\" \"$(dirname \"$0\")/seen.txt\"\n");
  chmod(machine_->HostPath(u"C:\\Tools\\browser.sh")->c_str(), 0700);
  machine_->SetRegistryString(Hive::ClassesRoot, u"http\\shell\\open\\command", u"", u"C:\\Tools\\browser.sh \"%1\"");
  ASSERT_TRUE(qv::config::OpenUrlInBrowser(u"10.0.0.5/status"));
  auto seen = machine_->Root() / "drive_c" / "Tools" / "seen.txt";
  for (int i = 0; i < 500 && !std::filesystem::exists(seen); ++i) usleep(10000);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(machine_->ReadFile(u"C:\\Tools\\seen.txt")->data()),
                        machine_->ReadFile(u"C:\\Tools\\seen.txt")->size()),
            "http://10.0.0.5/status");
}

}  // namespace
