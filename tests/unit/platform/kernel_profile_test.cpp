/*
 * Checks reading and writing of INI files through the wide and ANSI profile calls. Most tests
 * write through these calls and then compare either the values read back or the exact file text,
 * because encoding, line endings and comments must survive a rewrite. Null arguments change what a
 * call does: on reading they list names, on writing they delete. The last test lets two processes
 * rewrite one file at the same time.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel/profile.h"
#include "platform/machine/current.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "support/temp_machine.h"

namespace {

using qv::testing::MachineTest;

class ProfileTest : public MachineTest {
 protected:
  // The size may be set smaller than the buffer to provoke cutting, but it must not exceed 128.
  std::u16string Get(const char16_t* section, const char16_t* key, const char16_t* file = u"qvmnwun.ini",
                     DWORD size = 128) {
    WCHAR buffer[128];
    // The default ends in two spaces on purpose: they are dropped from the answer, so tests expect
    // "<default>".
    DWORD n = GetPrivateProfileStringW(section, key, u"<default>  ", buffer, size, file);
    // Lists keep their inner terminators; the answer counts them.
    return std::u16string(buffer, n);
  }
  std::string Contents(std::u16string_view path) {
    auto data = machine_->ReadFile(path);
    return data ? std::string(data->begin(), data->end()) : "<missing>";
  }
};

TEST_F(ProfileTest, WriteReadEnumerateAndDeleteRoundTrip) {
  ASSERT_TRUE(WritePrivateProfileStringW(u"NWUSERNAME", u"NOVELL", u"1", u"qvmnwun.ini"));
  ASSERT_TRUE(WritePrivateProfileStringW(u"NWUSERNAME", u"NWUSERNAME", u"bob", u"qvmnwun.ini"));
  ASSERT_TRUE(WritePrivateProfileStringW(u"Other", u"Key", u"v", u"qvmnwun.ini"));
  // Names match in any letter case, so this replaces the value 1 in place and the file keeps the
  // first spelling, NOVELL.
  ASSERT_TRUE(WritePrivateProfileStringW(u"nwusername", u"novell", u"0", u"qvmnwun.ini"));  // same key
  EXPECT_TRUE(WritePrivateProfileStringW(nullptr, nullptr, nullptr, u"qvmnwun.ini"));        // flush
  // A bare name lives in C:\Windows; a new file is ANSI text.
  EXPECT_EQ(Contents(u"C:\\Windows\\qvmnwun.ini"), "[NWUSERNAME]\r\nNOVELL=0\r\nNWUSERNAME=bob\r\n[Other]\r\nKey=v\r\n");

  EXPECT_EQ(Get(u"nwUserName", u"nwusername"), u"bob");
  // A stored 0 is a real value and wins over the default 7; only a missing key gives the default.
  EXPECT_EQ(GetPrivateProfileIntW(u"NWUSERNAME", u"NOVELL", 7, u"qvmnwun.ini"), 0u);
  EXPECT_EQ(GetPrivateProfileIntW(u"NWUSERNAME", u"Missing", 7, u"qvmnwun.ini"), 7u);
  // A null section lists the sections, each with its terminator: 10 + 1 + 5 + 1 = 17. The length
  // is given because a plain literal would end at the first zero.
  EXPECT_EQ(Get(nullptr, nullptr), std::u16string(u"NWUSERNAME\0Other\0", 17));
  EXPECT_EQ(Get(u"NWUSERNAME", nullptr), std::u16string(u"NOVELL\0NWUSERNAME\0", 18));

  // A null value deletes the key, and a null key, further down, deletes the whole section.
  EXPECT_TRUE(WritePrivateProfileStringW(u"NWUSERNAME", u"NOVELL", nullptr, u"qvmnwun.ini"));
  EXPECT_EQ(Get(u"NWUSERNAME", u"NOVELL"), u"<default>");
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(WritePrivateProfileStringW(u"NWUSERNAME", nullptr, nullptr, u"qvmnwun.ini"));
  EXPECT_EQ(Contents(u"C:\\Windows\\qvmnwun.ini"), "[Other]\r\nKey=v\r\n");
}

TEST_F(ProfileTest, UnicodeFilesStayUnicodeAndKeepTheirComments) {
  // Starts with a byte order mark, which tells the reader that the file is Unicode.
  std::u16string text = u"\uFEFF; settings\r\n[ComponentFiles]\r\nComponent_R_B = \"QVCST130.DLL\"\r\n\r\n[Next]\r\nA=1\r\n";
  std::vector<BYTE> bytes;
  for (char16_t c : text) {
    // The low byte goes first, so the file is UTF-16 in little-endian order.
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  machine_->WriteFile(u"C:\\Drivers\\QVDRV.INI", bytes);
  // The quotes around the stored value are not part of the answer, though they stay in the file.
  EXPECT_EQ(Get(u"ComponentFiles", u"component_r_b", u"C:\\drivers\\qvdrv.ini"), u"QVCST130.DLL");
  ASSERT_TRUE(WritePrivateProfileStringW(u"ComponentFiles", u"Component_F_B", u"\u00C9P.DLL", u"C:\\Drivers\\QVDRV.INI"));
  auto written = machine_->ReadFile(u"C:\\Drivers\\QVDRV.INI");
  ASSERT_TRUE(written);
  std::u16string back;
  for (std::size_t i = 0; i + 1 < written->size(); i += 2)
    back += static_cast<char16_t>((*written)[i] | ((*written)[i + 1] << 8));
  // The new key goes after the section's last key and before the blank line. The mark, the comment
  // and the quoted value are unchanged.
  EXPECT_EQ(back,
            u"\uFEFF; settings\r\n[ComponentFiles]\r\nComponent_R_B = \"QVCST130.DLL\"\r\nComponent_F_B=\u00C9P.DLL\r\n\r\n"
            u"[Next]\r\nA=1\r\n");
}

TEST_F(ProfileTest, AnsiFilesReadInTheMachinesCodePage) {
  // The byte E9 is one character in the machine's code page and must read as U+00E9.
  machine_->WriteTextFile(u"C:\\Windows\\legacy.ini", "[Names]\nuser=Ren\xE9\n");
  EXPECT_EQ(Get(u"Names", u"user", u"legacy.ini"), u"Ren\u00E9");
  ASSERT_TRUE(WritePrivateProfileStringW(u"Names", u"other", u"\u00FC", u"legacy.ini"));
  // The file uses bare line feeds, and the added line follows suit instead of bringing in CR LF.
  EXPECT_EQ(Contents(u"C:\\Windows\\legacy.ini"), "[Names]\nuser=Ren\xE9\nother=\xFC\n");
}

TEST_F(ProfileTest, ShortBuffersCutAsThePlatformDoes) {
  WritePrivateProfileStringW(u"S", u"Key", u"abcdefgh", u"cut.ini");
  WritePrivateProfileStringW(u"S", u"Second", u"x", u"cut.ini");
  // Five places leave room for four characters and a terminator.
  EXPECT_EQ(Get(u"S", u"Key", u"cut.ini", 5), u"abcd");                                  // size - 1
  // A list ends in two terminators, so a cut list returns size - 2: with 6 places that is "Key"
  // and its zero, 4.
  EXPECT_EQ(Get(u"S", nullptr, u"cut.ini", 6), std::u16string(u"Key\0", 4));             // size - 2
  WCHAR buffer[6];
  GetPrivateProfileStringW(u"S", nullptr, u"", buffer, 6, u"cut.ini");
  // Get returns only the counted characters, so the two closing zeros are checked in the raw
  // buffer.
  EXPECT_EQ(buffer[4], 0);
  EXPECT_EQ(buffer[5], 0);
}

TEST_F(ProfileTest, LineBreaksCannotAddKeysOrSections) {
  // The value is cut at its first line break. Written whole, it would have added a section named
  // Other.
  ASSERT_TRUE(WritePrivateProfileStringW(u"NWUSERNAME", u"NWUSERNAME", u"eve\r\n[Other]\r\nNOVELL=1", u"qvmnwun.ini"));
  EXPECT_EQ(Get(u"NWUSERNAME", u"NWUSERNAME"), u"eve");
  EXPECT_EQ(Get(nullptr, nullptr), std::u16string(u"NWUSERNAME\0", 11));
}

TEST_F(ProfileTest, AnsiCallsReadAndWriteTheCodePagesText) {
  std::filesystem::create_directories(machine_.Root() / "drive_c" / "Jobs");
  ASSERT_TRUE(WritePrivateProfileStringA("QVHOST-7", "user", "J\xFCrgen", "C:\\Jobs\\qvmorvl.job"));
  ASSERT_TRUE(WritePrivateProfileStringA("QVHOST-7", "guid", "0f", "C:\\Jobs\\qvmorvl.job"));
  EXPECT_EQ(Contents(u"C:\\Jobs\\qvmorvl.job"), "[QVHOST-7]\r\nuser=J\xFCrgen\r\nguid=0f\r\n");
  char buffer[64];
  // Six bytes, one for each character; section and key are again found in other letter case.
  EXPECT_EQ(GetPrivateProfileStringA("qvhost-7", "USER", "", buffer, sizeof buffer, "C:\\Jobs\\qvmorvl.job"), 6u);
  EXPECT_STREQ(buffer, "J\xFCrgen");
  EXPECT_EQ(GetPrivateProfileStringA("QVHOST-7", nullptr, "", buffer, sizeof buffer, "C:\\Jobs\\qvmorvl.job"), 10u);
  // Takes 11 characters, one more than the 10 returned, to include the list's second terminator.
  EXPECT_EQ(std::string(buffer, 11), std::string("user\0guid\0", 11));
  // A null key removes the section; everything null only flushes.
  ASSERT_TRUE(WritePrivateProfileStringA("QVHOST-7", nullptr, nullptr, "C:\\Jobs\\qvmorvl.job"));
  EXPECT_TRUE(WritePrivateProfileStringA(nullptr, nullptr, nullptr, "C:\\Jobs\\qvmorvl.job"));
  // Removing the last section leaves an empty file; a deleted one would read as "<missing>".
  EXPECT_EQ(Contents(u"C:\\Jobs\\qvmorvl.job"), "");
}

// Two programs announce their jobs in one shared file at the same moment: each rewrite holds the
// folder's lock, so no section is lost to the other program's rewrite.
TEST_F(ProfileTest, TwoProcessesWritingDifferentSectionsAtOnceBothLand) {
  constexpr int kSections = 40;
  std::filesystem::create_directories(machine_.Root() / "drive_c" / "Shared");
  // Serves as a starting gate: the children block on reading it until no write end is left open.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (const char* name : {"ALPHA", "BRAVO"}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child must drop its own copy of the write end, or its read would never see the pipe
      // close.
      close(go[1]);
      char start;
      // Starts as failure, so an exception or an unexpected byte from the pipe is reported to the
      // parent.
      int code = 1;
      try {
        // The child opens the machine afresh on the same root, as a separate program would.
        qv::machine::UseMachine(qv::machine::Machine::Open(machine_.Root()));
        if (read(go[0], &start, 1) == 0) {  // every child starts when the pipe closes
          code = 0;
          for (int i = 0; i < kSections; ++i) {
            std::string section = std::string(name) + "-" + std::to_string(i);
            if (!WritePrivateProfileStringA(section.c_str(), "user", name, "C:\\Shared\\qvmorvl.job")) code = 1;
          }
        }
      } catch (...) {
      }
      // Leaves without running the destructors and exit handlers copied from the parent, which
      // would otherwise act on the shared temporary machine and the test run.
      _exit(code);
    }
    children.push_back(child);
  }
  close(go[0]);
  // Closes the last write end, which releases both children together.
  close(go[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // All 80 sections, 40 for each process, must be present with their writer's name.
  for (const char* name : {"ALPHA", "BRAVO"})
    for (int i = 0; i < kSections; ++i) {
      std::string section = std::string(name) + "-" + std::to_string(i);
      char value[16] = {};
      GetPrivateProfileStringA(section.c_str(), "user", "", value, sizeof value, "C:\\Shared\\qvmorvl.job");
      EXPECT_STREQ(value, name) << section;
    }
  // Only the file remains in its folder: every temporary file was renamed over it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(machine_.Root() / "drive_c" / "Shared"))
    ++entries;
  EXPECT_EQ(entries, 1u);
}

}  // namespace
