/*
 * Exercises the Windows-style file calls against a temporary machine: opening, sharing, seeking,
 * copying, searching, the current directory and temporary names. Tests plant and inspect files
 * through machine_, act through calls such as CreateFileW, and then check the result together with
 * GetLastError. The last error is shared state that the next call may replace, so each check of it
 * belongs directly after the call it is about. The current directory and the environment are
 * shared as well, which is why the fixture resets both before a test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/kernel/environment.h"
#include "platform/kernel/file.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/folders.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/process.h"
#include "platform/text/utf.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "support/temp_machine.h"

namespace {

using qv::testing::MachineTest;

class FileTest : public MachineTest {
 protected:
  // The tests count on starting in C:\Windows\System32 with TEMP at C:\Windows\Temp. Others here
  // change both, so without these resets the outcome would depend on test order.
  void SetUp() override {
    qv::kernel::ResetProcessState();
    qv::kernel::ResetProcessEnvironment();
  }
  // A missing file gives "<missing>" and an empty one gives "", so expectations can tell "not
  // created" from "created empty".
  std::string Contents(std::u16string_view path) {
    auto data = machine_->ReadFile(path);
    return data ? std::string(data->begin(), data->end()) : "<missing>";
  }
  // Makes one read from the current file pointer, so at most 256 bytes come back and the pointer
  // moves on. The buffer has no terminator; n alone bounds the string.
  std::string ReadAll(HANDLE h) {
    char buffer[256];
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
    return std::string(buffer, n);
  }
};

TEST_F(FileTest, OpensFilesWithoutRegardToCase) {
  // The file is stored with upper-case letters and backslashes, then opened with mixed case and
  // forward slashes, so both differences have to be levelled out by the lookup.
  machine_->WriteTextFile(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVDRV.INI", "[ComponentFiles]");
  HANDLE h = CreateFileW(u"c:/windows/SYSTEM32/spool/Drivers/x64/3/qvdrv.ini", GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  // "[ComponentFiles]" is 14 letters and 2 brackets, hence 16 bytes.
  EXPECT_EQ(GetFileSize(h, nullptr), 16u);
  EXPECT_EQ(ReadAll(h), "[ComponentFiles]");
  EXPECT_EQ(ReadAll(h), "");  // at the end a read succeeds with nothing
  EXPECT_TRUE(CloseHandle(h));
  // The handle is dead after the first close, so closing it again must fail and name the handle as
  // the reason.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// One way of opening a path, with the state before it and the outcome after it. The error is
// expected on success too: CREATE_ALWAYS over an existing file opens it and still reports
// ERROR_ALREADY_EXISTS.
struct DispositionCase {
  DWORD disposition;
  bool exists;
  bool opens;
  DWORD error;
  const char* contentAfter;  // of the file that held "old"
};

// Each disposition appears twice, with and without a file. For example, OPEN_ALWAYS keeps "old"
// when the file exists and leaves an empty file when it does not, while TRUNCATE_EXISTING empties
// the first and creates nothing for the second.
constexpr DispositionCase kDispositions[] = {
    {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
    {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
    {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
    {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
    {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
    {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
    {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
    {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
    {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
};

TEST_F(FileTest, CreationDispositionsAndTheirErrors) {
  for (const auto& c : kDispositions) {
    SCOPED_TRACE(::testing::Message() << "disposition " << c.disposition << (c.exists ? " over a file" : " no file"));
    const char16_t* path = u"C:\\Windows\\Temp\\disposition.dat";
    // Clears what the previous row left. The result is ignored because there may be nothing to
    // delete.
    DeleteFileW(path);
    if (c.exists) machine_->WriteTextFile(path, "old");
    // A marker value: rows that expect ERROR_SUCCESS pass only if the open itself sets the last
    // error, not if it merely leaves it alone.
    SetLastError(12345);
    HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    // Read before CloseHandle and Contents run, since either could replace the value.
    EXPECT_EQ(GetLastError(), c.error);
    // The handle shares nothing, so it has to be closed before the next row can delete and rewrite
    // the same path.
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    EXPECT_EQ(Contents(path), c.contentAfter);
  }
  SetLastError(0);
  // A missing folder gives a different error from a missing file in an existing folder, even when
  // the call would create the file.
  EXPECT_EQ(CreateFileW(u"C:\\Windows\\NoFolder\\x.dat", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // The folder exists, but a plain open of it is refused as access denied rather than as not
  // found.
  EXPECT_EQ(CreateFileW(u"C:\\Windows", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// Covers climbing above the drive's root, a drive the machine lacks and a network path. Opening
// and deleting must agree on the error for each, and the attribute query must fail too.
TEST_F(FileTest, PathsOutsideTheMachineAreRefusedBeforeTheHostIsTouched) {
  struct Case {
    const char16_t* path;
    DWORD error;
  } cases[] = {
      {u"C:\\..\\..\\etc\\passwd", ERROR_ACCESS_DENIED},
      {u"C:\\Windows\\..\\..\\escape.txt", ERROR_ACCESS_DENIED},
      {u"D:\\data.txt", ERROR_PATH_NOT_FOUND},
      {u"\\\\server\\share\\data.txt", ERROR_BAD_NETPATH},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qv::text::ToUtf8(c.path));
    SetLastError(0);
    EXPECT_EQ(CreateFileW(c.path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(GetFileAttributesW(c.path), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(DeleteFileW(c.path));
    EXPECT_EQ(GetLastError(), c.error);
  }
  // From C:\Windows, two steps up lead one level above the drive's folder, which is the machine's
  // root directory. A path joined without the check would have put escape.txt there.
  EXPECT_FALSE(std::filesystem::exists(machine_.Root() / "escape.txt"));
}

TEST_F(FileTest, WritesReadsAndMovesThePointer) {
  HANDLE h = CreateFileW(u"C:\\Windows\\Temp\\io.dat", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &written, nullptr));
  EXPECT_EQ(written, 11u);
  // Offset 6 skips "hello " so that the next read begins at "world".
  EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
  EXPECT_EQ(ReadAll(h), "world");
  // The read left the pointer at 11; five back from the end is 6 again.
  EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
  // From 6, a move of -7 would land at -1, which is refused.
  EXPECT_EQ(SetFilePointer(h, -7, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  LARGE_INTEGER size{};
  EXPECT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 11);
  EXPECT_TRUE(FlushFileBuffers(h));
  // The handle was opened with no sharing, so the read-only open below works only after this
  // close.
  CloseHandle(h);

  HANDLE readOnly = CreateFileW(u"C:\\Windows\\Temp\\io.dat", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // The refusal comes from the access asked for at open: the same file took a write through the
  // earlier handle.
  EXPECT_FALSE(WriteFile(readOnly, "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(readOnly);
}

// Sharing is checked both ways: a new handle's access must be allowed by the handles already open,
// and its own share mode must allow the access they hold.
TEST_F(FileTest, ShareModesHoldBetweenHandles) {
  const char16_t* path = u"C:\\Windows\\Temp\\qvkestrel.log";
  HANDLE writer = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  // The writer shares reading, and this handle in turn shares writing, which the writer already
  // holds. With FILE_SHARE_READ alone it would conflict.
  HANDLE reader = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  // Asks for write access, which the first writer does not share, so a generous share mode of its
  // own does not help.
  EXPECT_EQ(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // CREATE_ALWAYS must not empty a file that another handle denies writing to.
  DWORD n = 0;
  // The text is written before the refused CREATE_ALWAYS, so truncating ahead of the sharing check
  // would show as lost content.
  WriteFile(writer, "line", 4, &n, nullptr);
  EXPECT_EQ(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(Contents(path), "line");
  // Neither open handle shares deletion, so the name stays until both are closed.
  EXPECT_FALSE(DeleteFileW(path));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(reader);
  CloseHandle(writer);
  EXPECT_TRUE(DeleteFileW(path));
}

TEST_F(FileTest, CopyMoveDeleteAndFolders) {
  machine_->WriteTextFile(u"C:\\Data\\a.txt", "A");
  machine_->WriteTextFile(u"C:\\Data\\b.txt", "B");
  // B.TXT is the existing b.txt in other letters, and TRUE forbids overwriting it.
  EXPECT_FALSE(CopyFileW(u"C:\\Data\\a.txt", u"C:\\Data\\B.TXT", TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_TRUE(CopyFileW(u"C:\\Data\\a.txt", u"C:\\Data\\c.txt", TRUE));
  EXPECT_EQ(Contents(u"C:\\Data\\c.txt"), "A");

  // A move onto an existing file reports ERROR_ALREADY_EXISTS, where the copy above reports
  // ERROR_FILE_EXISTS.
  EXPECT_FALSE(MoveFileExW(u"C:\\Data\\c.txt", u"C:\\Data\\b.txt", 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileExW(u"C:\\Data\\c.txt", u"C:\\Data\\b.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Contents(u"C:\\Data\\b.txt"), "A");
  EXPECT_EQ(GetFileAttributesW(u"C:\\Data\\c.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  EXPECT_FALSE(CreateDirectoryW(u"C:\\DATA", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Only the last folder of a path is created; a missing parent is an error.
  EXPECT_FALSE(CreateDirectoryW(u"C:\\Nope\\Deeper", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesW(u"C:\\data"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(u"C:\\data\\A.TXT"), FILE_ATTRIBUTE_ARCHIVE);
  // A folder must be empty before it can be removed, so the files are deleted first and the
  // removal succeeds at the end.
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\Data"));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(DeleteFileW(u"C:\\Data"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(DeleteFileW(u"C:\\Data\\a.txt"));
  EXPECT_TRUE(DeleteFileW(u"C:\\Data\\b.txt"));
  EXPECT_FALSE(DeleteFileW(u"C:\\Data\\b.txt"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(RemoveDirectoryW(u"C:\\Data"));
}

TEST_F(FileTest, FindsFilesByWildcard) {
  // b.INI is written before a.ini to show the order of results, and ab.ini.bak has ".ini" in its
  // middle to show that a pattern must match the whole name.
  for (const char16_t* name : {u"C:\\Forms\\b.INI", u"C:\\Forms\\a.ini", u"C:\\Forms\\c.txt", u"C:\\Forms\\ab.ini.bak"})
    machine_->WriteTextFile(name, "x");
  // Collects the names a pattern finds. If nothing is found it returns at once, leaving the last
  // error of FindFirstFileW for the caller to check.
  auto find = [](const char16_t* pattern) {
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(pattern, &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    do names.emplace_back(data.cFileName);
    while (FindNextFileW(h, &data));
    // The loop ends on any failure of FindNextFileW, so this separates a finished search from a
    // broken one.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return names;
  };
  EXPECT_EQ(find(u"C:\\forms\\*.ini"), (std::vector<std::u16string>{u"a.ini", u"b.INI"}));
  EXPECT_EQ(find(u"C:\\Forms\\?.TXT"), (std::vector<std::u16string>{u"c.txt"}));
  // Four files and the two dot entries make 6.
  EXPECT_EQ(find(u"C:\\Forms\\*").size(), 6u);  // with "." and ".."
  EXPECT_TRUE(find(u"C:\\Forms\\*.pdf").empty());
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(find(u"C:\\NoFolder\\*").empty());
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(u"C:\\Forms\\c.txt", &data);
  EXPECT_EQ(data.nFileSizeLow, 1u);
  EXPECT_FALSE(CloseHandle(h));  // a search is closed by FindClose only
  EXPECT_TRUE(FindClose(h));
}

TEST_F(FileTest, RelativePathsStartAtTheCurrentDirectory) {
  WCHAR dir[MAX_PATH];
  // On success the length leaves out the terminator, 19; a buffer that is too small gets the size
  // needed with it, 20.
  EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, dir), 19u);
  EXPECT_EQ(std::u16string(dir), u"C:\\Windows\\System32");
  EXPECT_EQ(GetCurrentDirectoryW(5, dir), 20u);
  EXPECT_FALSE(SetCurrentDirectoryW(u"C:\\Windows\\Nowhere"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(SetCurrentDirectoryW(u"c:\\windows\\temp"));
  // Starts from C:\Windows\Temp: up to C:\Windows, then down into Temp again.
  HANDLE h = CreateFileW(u"..\\Temp\\rel.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(Contents(u"C:\\Windows\\Temp\\rel.txt"), "");
}

TEST_F(FileTest, TempPathFollowsTheEnvironment) {
  WCHAR path[MAX_PATH];
  // The path ends in a backslash, giving 16 characters; the short buffer below is told 17, with
  // the terminator.
  EXPECT_EQ(GetTempPathW(MAX_PATH, path), 16u);
  EXPECT_EQ(std::u16string(path), u"C:\\Windows\\Temp\\");
  EXPECT_EQ(GetTempPathW(4, path), 17u);
  // This value has no final backslash, yet the answer must end in one.
  SetEnvironmentVariableW(u"TEMP", u"C:\\Users\\alice\\AppData\\Local\\Temp");
  GetTempPathW(MAX_PATH, path);
  EXPECT_EQ(std::u16string(path), u"C:\\Users\\alice\\AppData\\Local\\Temp\\");
  WCHAR windows[MAX_PATH], system[MAX_PATH];
  EXPECT_EQ(GetWindowsDirectoryW(windows, MAX_PATH), 10u);
  EXPECT_EQ(GetSystemDirectoryW(system, MAX_PATH), 19u);
  EXPECT_EQ(std::u16string(system), u"C:\\Windows\\System32");
}

TEST_F(FileTest, LongPathNamesOfExistingPathsOnly) {
  machine_->WriteTextFile(u"C:\\Data\\Help.chm", "x");
  WCHAR path[64] = u"C:\\Data\\Help.chm";
  // Input and output are the same buffer, so the path must be taken in before the result is
  // written.
  EXPECT_EQ(GetLongPathNameW(path, path, 64), 16u);  // in place
  EXPECT_EQ(std::u16string(path), u"C:\\Data\\Help.chm");
  WCHAR small[8] = u"-";
  // 16 characters and a terminator do not fit in 8, so 17 is returned and the buffer keeps its
  // "-".
  EXPECT_EQ(GetLongPathNameW(path, small, 8), 17u);
  EXPECT_EQ(std::u16string(small), u"-");
  WCHAR missing[64] = u"C:\\Data\\Help.chm::/topic.txt";
  // On failure the buffer is left as it was, so a caller that works in place still holds its
  // original text.
  EXPECT_EQ(GetLongPathNameW(missing, missing, 64), 0u);
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_EQ(std::u16string(missing), u"C:\\Data\\Help.chm::/topic.txt");
}

TEST_F(FileTest, TempFilesAreMadeOwnerOnly) {
  WCHAR name[MAX_PATH];
  // Only the first three letters of the prefix are used, so QVKX gives QVK. The number 0 asks for
  // a free number and creates the file.
  UINT number = GetTempFileNameW(u"C:\\Windows\\Temp", u"QVKX", 0, name);
  ASSERT_NE(number, 0u);
  std::u16string made(name);
  // The digits are not known beforehand, so only the length is compared: always four digits, here
  // shown as 0000.
  ASSERT_EQ(made.size(), std::u16string(u"C:\\Windows\\Temp\\QVK0000.TMP").size());
  EXPECT_TRUE(made.starts_with(u"C:\\Windows\\Temp\\QVK"));
  EXPECT_TRUE(made.ends_with(u".TMP"));
  auto host = machine_->HostPath(made);
  ASSERT_TRUE(host);
  struct stat st {};
  ASSERT_EQ(stat(host->c_str(), &st), 0);
  // The mask keeps just the permission bits; only the owner may read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(GetTempFileNameW(u"C:\\Windows\\Temp", u"QVK", 0, name), number);  // the name is taken now

  // A given number is cut to its low 16 bits, so 0x11A2B becomes 1A2B. The folder's final
  // backslash is not doubled, and a two-letter prefix is not padded.
  EXPECT_EQ(GetTempFileNameW(u"C:\\Windows\\Temp\\", u"QV", 0x11A2B, name), 0x1A2Bu);
  EXPECT_EQ(std::u16string(name), u"C:\\Windows\\Temp\\QV1A2B.TMP");
  EXPECT_EQ(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);  // only named

  EXPECT_EQ(GetTempFileNameW(u"C:\\Windows\\NoTemp", u"QVK", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);

  char narrow[MAX_PATH];
  // The number 7 is padded to four digits, and the prefix keeps its lower case.
  EXPECT_EQ(GetTempFileNameA("C:\\Windows\\Temp", "abc", 7, narrow), 7u);
  EXPECT_STREQ(narrow, "C:\\Windows\\Temp\\abc0007.TMP");
}

}  // namespace
