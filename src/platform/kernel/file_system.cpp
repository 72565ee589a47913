#include "platform/kernel/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/kernel/file_object.h"
#include "platform/kernel/machine_path.h"
#include "platform/kernel/time.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "platform/text/wide.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace fs = std::filesystem;

namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL Succeed() {
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

bool Exists(const fs::path& p, struct stat* st = nullptr) {
  struct stat local {};
  return lstat(p.c_str(), st ? st : &local) == 0;
}

DWORD AttributesOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
  if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

// Copies the bytes of one file into a new or truncated one.
DWORD CopyContents(const fs::path& from, const fs::path& to, bool failIfExists) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return qv::kernel::ErrorFromErrno(errno);
  struct stat st {};
  fstat(in, &st);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (failIfExists ? O_EXCL : 0),
                 st.st_mode & 0777);
  if (out < 0) {
    int err = errno;
    close(in);
    if (err == ENOENT) return qv::kernel::MissingPathError(to);
    return qv::kernel::ErrorFromErrno(err);
  }
  char buffer[65536];
  DWORD error = ERROR_SUCCESS;
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) error = ERROR_READ_FAULT;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        error = qv::kernel::ErrorFromErrno(errno);
        break;
      }
      done += w;
    }
    if (error) break;
  }
  close(in);
  close(out);
  return error;
}

class FindObject : public qv::kernel::KernelObject {
 public:
  struct Entry {
    std::u16string name;
    struct stat st;
  };
  std::vector<Entry> entries;
  std::size_t next = 0;
  bool ClosedByCloseHandle() const override { return false; }
};

void Fill(const FindObject::Entry& e, WIN32_FIND_DATAW* data) {
  *data = WIN32_FIND_DATAW{};
  data->dwFileAttributes = AttributesOf(e.st);
  data->ftCreationTime = qv::kernel::FileTimeFromUnix(e.st.st_ctim.tv_sec, e.st.st_ctim.tv_nsec);
  data->ftLastAccessTime = qv::kernel::FileTimeFromUnix(e.st.st_atim.tv_sec, e.st.st_atim.tv_nsec);
  data->ftLastWriteTime = qv::kernel::FileTimeFromUnix(e.st.st_mtim.tv_sec, e.st.st_mtim.tv_nsec);
  if (!S_ISDIR(e.st.st_mode)) {
    auto size = static_cast<ULONGLONG>(e.st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
  }
  qv::text::CopyBounded(data->cFileName, MAX_PATH, e.name);
}

}  // namespace

namespace qv::kernel {

bool MatchesWildcard(std::u16string_view pattern, std::u16string_view name) {
  if (pattern == u"*" || pattern == u"*.*") return true;
  // Iterative matching with backtracking to the last '*'.
  std::size_t p = 0, n = 0, star = std::u16string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || text::ToUpper(pattern[p]) == text::ToUpper(name[n]))) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      mark = n;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

}  // namespace qv::kernel

BOOL DeleteFileW(LPCWSTR fileName) {
  auto path = qv::kernel::ResolveMachinePath(fileName);
  if (!path) return FALSE;
  struct stat st {};
  if (!Exists(path->host, &st)) return Fail(qv::kernel::MissingPathError(path->host));
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (!qv::kernel::SharesDelete({st.st_dev, st.st_ino})) return Fail(ERROR_SHARING_VIOLATION);
  if (unlink(path->host.c_str()) != 0) return Fail(qv::kernel::ErrorFromErrno(errno));
  return Succeed();
}

BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists) {
  auto from = qv::kernel::ResolveMachinePath(existingFileName);
  if (!from) return FALSE;
  auto to = qv::kernel::ResolveMachinePath(newFileName);
  if (!to) return FALSE;
  struct stat st {};
  if (!Exists(from->host, &st)) return Fail(qv::kernel::MissingPathError(from->host));
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  struct stat target {};
  if (Exists(to->host, &target)) {
    if (failIfExists) return Fail(ERROR_FILE_EXISTS);
    if (S_ISDIR(target.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (target.st_dev == st.st_dev && target.st_ino == st.st_ino) return Fail(ERROR_SHARING_VIOLATION);
  }
  if (DWORD error = CopyContents(from->host, to->host, failIfExists)) return Fail(error);
  return Succeed();
}

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) return Fail(ERROR_NOT_SUPPORTED);
  auto from = qv::kernel::ResolveMachinePath(existingFileName);
  if (!from) return FALSE;
  auto to = qv::kernel::ResolveMachinePath(newFileName);
  if (!to) return FALSE;
  struct stat st {};
  if (!Exists(from->host, &st)) return Fail(qv::kernel::MissingPathError(from->host));
  if (!qv::kernel::SharesDelete({st.st_dev, st.st_ino})) return Fail(ERROR_SHARING_VIOLATION);
  struct stat target {};
  bool sameFile = false;
  if (Exists(to->host, &target)) {
    sameFile = target.st_dev == st.st_dev && target.st_ino == st.st_ino;  // a change of letter case
    if (!sameFile) {
      if (!(flags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
      if (S_ISDIR(target.st_mode) || S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    }
  }
  if (rename(from->host.c_str(), to->host.c_str()) != 0) {
    int err = errno;
    if (err == ENOENT) return Fail(qv::kernel::MissingPathError(to->host));
    if (err != EXDEV || !(flags & MOVEFILE_COPY_ALLOWED) || S_ISDIR(st.st_mode)) return Fail(qv::kernel::ErrorFromErrno(err));
    if (DWORD error = CopyContents(from->host, to->host, false)) return Fail(error);
    unlink(from->host.c_str());
  }
  return Succeed();
}

BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName) {
  return MoveFileExW(existingFileName, newFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES) {
  auto path = qv::kernel::ResolveMachinePath(pathName);
  if (!path) return FALSE;
  if (Exists(path->host)) return Fail(ERROR_ALREADY_EXISTS);
  if (mkdir(path->host.c_str(), 0755) != 0) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) return Fail(ERROR_PATH_NOT_FOUND);
    return Fail(qv::kernel::ErrorFromErrno(err));
  }
  return Succeed();
}

BOOL RemoveDirectoryW(LPCWSTR pathName) {
  auto path = qv::kernel::ResolveMachinePath(pathName);
  if (!path) return FALSE;
  struct stat st {};
  if (!Exists(path->host, &st)) return Fail(qv::kernel::MissingPathError(path->host));
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  if (path->host == path->machine->DriveC() || path->windows.size() <= 3) return Fail(ERROR_ACCESS_DENIED);
  if (rmdir(path->host.c_str()) != 0) return Fail(qv::kernel::ErrorFromErrno(errno));
  return Succeed();
}

DWORD GetFileAttributesW(LPCWSTR fileName) {
  auto path = qv::kernel::ResolveMachinePath(fileName);
  if (!path) return INVALID_FILE_ATTRIBUTES;
  struct stat st {};
  if (stat(path->host.c_str(), &st) != 0) {
    SetLastError(qv::kernel::MissingPathError(path->host));
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(st);
}

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) {
  if (!fileName || !findData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string_view searchPath(fileName);
  std::size_t cut = searchPath.find_last_of(u"\\/");
  std::u16string_view pattern = cut == std::u16string_view::npos ? searchPath : searchPath.substr(cut + 1);
  std::u16string folder(cut == std::u16string_view::npos ? std::u16string_view(u".") : searchPath.substr(0, cut + 1));
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto dir = qv::kernel::ResolveMachinePath(folder);
  if (!dir) return INVALID_HANDLE_VALUE;
  std::error_code ec;
  if (!fs::is_directory(dir->host, ec)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto search = std::make_shared<FindObject>();
  auto add = [&](std::u16string name, const fs::path& host) {
    if (!qv::kernel::MatchesWildcard(pattern, name)) return;
    FindObject::Entry e{std::move(name), {}};
    if (stat(host.c_str(), &e.st) == 0) search->entries.push_back(std::move(e));
  };
  bool root = dir->windows.size() <= 3;
  if (!root) {
    add(u".", dir->host);
    add(u"..", dir->host.parent_path());
  }
  std::vector<std::pair<std::u16string, fs::path>> names;
  for (const auto& entry : fs::directory_iterator(dir->host, ec))
    names.emplace_back(qv::text::FromUtf8(entry.path().filename().string()), entry.path());
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return qv::text::CompareNoCase(a.first, b.first) < 0; });
  for (auto& [name, host] : names) add(std::move(name), host);
  if (search->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  Fill(search->entries[0], findData);
  search->next = 1;
  SetLastError(ERROR_SUCCESS);
  return qv::kernel::AddHandle(std::move(search));
}

BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData) {
  auto search = qv::kernel::ObjectOf<FindObject>(findFile);
  if (!search) return FALSE;
  if (!findData) return Fail(ERROR_INVALID_PARAMETER);
  if (search->next >= search->entries.size()) return Fail(ERROR_NO_MORE_FILES);
  Fill(search->entries[search->next++], findData);
  return TRUE;
}

BOOL FindClose(HANDLE findFile) {
  if (!qv::kernel::ObjectOf<FindObject>(findFile)) return FALSE;
  qv::kernel::RemoveHandle(findFile);
  return TRUE;
}
