#include "platform/kernel/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/file_object.h"
#include "platform/kernel/machine_path.h"
#include "platform/kernel/time.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "platform/text/wide.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"


namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL Succeed() {
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD AttributesOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
  if (S_ISLNK(st.st_mode)) return attributes | FILE_ATTRIBUTE_REPARSE_POINT;
  if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

// A folder of the machine and the name of an entry in it (from OpenParentFolder).
struct Entry {
  qv::kernel::UniqueFd folder;
  std::string name;
};

std::optional<Entry> EntryOf(const qv::kernel::MachinePath& path) {
  qv::kernel::UniqueFd folder(qv::kernel::OpenParentFolder(path));
  if (!folder) {
    int err = errno;
    SetLastError(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : qv::kernel::ErrorFromErrno(err));
    return std::nullopt;
  }
  return Entry{std::move(folder), qv::kernel::LastComponent(path)};
}

// The entry itself, a link not followed; false when there is none.
bool StatEntry(const Entry& e, struct stat* st) {
  return fstatat(e.folder.Get(), e.name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Copies the bytes of one open file into another.
DWORD CopyContents(int in, int out) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ERROR_READ_FAULT;
    if (n == 0) return ERROR_SUCCESS;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return qv::kernel::ErrorFromErrno(errno);
      done += w;
    }
  }
}

// Copies an open file to the path: a new file (failIfExists) or the one there, emptied.
DWORD CopyTo(int in, const struct stat& from, const qv::kernel::MachinePath& to, bool failIfExists) {
  mode_t mode = from.st_mode & 0777;
  bool created = false;
  int out = failIfExists ? qv::kernel::OpenMachineFile(to, O_WRONLY | O_CREAT | O_EXCL, mode)
                         : qv::kernel::OpenOrCreateMachineFile(to, O_WRONLY, mode, &created);
  if (out < 0) {
    int err = errno;
    if (err == ENOENT) return qv::kernel::MissingPathError(to);
    if (err == EEXIST && failIfExists) return ERROR_FILE_EXISTS;
    return qv::kernel::ErrorFromErrno(err);
  }
  qv::kernel::UniqueFd closer(out);
  struct stat target {};
  fstat(out, &target);
  if (S_ISDIR(target.st_mode)) return ERROR_ACCESS_DENIED;
  if (to.device == qv::kernel::DeviceName::kNone) {
    if (target.st_dev == from.st_dev && target.st_ino == from.st_ino) return ERROR_SHARING_VIOLATION;
    if (ftruncate(out, 0) != 0) return qv::kernel::ErrorFromErrno(errno);
  }
  return CopyContents(in, out);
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
  if (!S_ISDIR(e.st.st_mode) && !S_ISLNK(e.st.st_mode)) {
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
  if (path->device != qv::kernel::DeviceName::kNone || path->IsRoot()) return Fail(ERROR_ACCESS_DENIED);
  auto entry = EntryOf(*path);
  if (!entry) return FALSE;
  struct stat st {};
  if (!StatEntry(*entry, &st)) return Fail(ERROR_FILE_NOT_FOUND);
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (!qv::kernel::SharesDelete({st.st_dev, st.st_ino})) return Fail(ERROR_SHARING_VIOLATION);
  // A link is removed itself, never what it names.
  if (unlinkat(entry->folder.Get(), entry->name.c_str(), 0) != 0) return Fail(qv::kernel::ErrorFromErrno(errno));
  return Succeed();
}

BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists) {
  auto from = qv::kernel::ResolveMachinePath(existingFileName);
  if (!from) return FALSE;
  auto to = qv::kernel::ResolveMachinePath(newFileName);
  if (!to) return FALSE;
  qv::kernel::UniqueFd in(qv::kernel::OpenMachineFile(*from, O_RDONLY));
  if (!in) {
    int err = errno;
    return Fail(err == ENOENT ? qv::kernel::MissingPathError(*from) : qv::kernel::ErrorFromErrno(err));
  }
  struct stat st {};
  fstat(in.Get(), &st);
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (DWORD error = CopyTo(in.Get(), st, *to, failIfExists)) return Fail(error);
  return Succeed();
}

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) return Fail(ERROR_NOT_SUPPORTED);
  auto from = qv::kernel::ResolveMachinePath(existingFileName);
  if (!from) return FALSE;
  auto to = qv::kernel::ResolveMachinePath(newFileName);
  if (!to) return FALSE;
  if (from->device != qv::kernel::DeviceName::kNone || to->device != qv::kernel::DeviceName::kNone ||
      from->IsRoot() || to->IsRoot())
    return Fail(ERROR_ACCESS_DENIED);
  auto source = EntryOf(*from);
  if (!source) return FALSE;
  struct stat st {};
  if (!StatEntry(*source, &st)) return Fail(ERROR_FILE_NOT_FOUND);
  if (!qv::kernel::SharesDelete({st.st_dev, st.st_ino})) return Fail(ERROR_SHARING_VIOLATION);
  auto target = EntryOf(*to);
  if (!target) return FALSE;
  struct stat there {};
  bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  if (StatEntry(*target, &there)) {
    bool sameFile = there.st_dev == st.st_dev && there.st_ino == st.st_ino;  // a change of letter case
    if (sameFile) {
      replace = true;
    } else {
      if (!replace) return Fail(ERROR_ALREADY_EXISTS);
      if (S_ISDIR(there.st_mode) || S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    }
  }
  // Both names are taken in their folders: a link at either is moved or replaced itself.
  int moved = replace ? renameat(source->folder.Get(), source->name.c_str(), target->folder.Get(), target->name.c_str())
                      : renameat2(source->folder.Get(), source->name.c_str(), target->folder.Get(),
                                  target->name.c_str(), RENAME_NOREPLACE);
  if (moved != 0) {
    int err = errno;
    if (err == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    if (err != EXDEV || !(flags & MOVEFILE_COPY_ALLOWED) || !S_ISREG(st.st_mode)) return Fail(qv::kernel::ErrorFromErrno(err));
    // Another file system inside the machine: copy, then remove the source.
    qv::kernel::UniqueFd in(openat(source->folder.Get(), source->name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in) return Fail(qv::kernel::ErrorFromErrno(errno));
    if (DWORD error = CopyTo(in.Get(), st, *to, !replace)) return Fail(error);
    unlinkat(source->folder.Get(), source->name.c_str(), 0);
  }
  return Succeed();
}

BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName) {
  return MoveFileExW(existingFileName, newFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES) {
  auto path = qv::kernel::ResolveMachinePath(pathName);
  if (!path) return FALSE;
  if (path->IsRoot()) return Fail(ERROR_ALREADY_EXISTS);
  if (path->device != qv::kernel::DeviceName::kNone) return Fail(ERROR_ACCESS_DENIED);
  auto entry = EntryOf(*path);
  if (!entry) return FALSE;
  if (mkdirat(entry->folder.Get(), entry->name.c_str(), 0755) != 0) {
    int err = errno;
    if (err == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    if (err == ENOENT || err == ENOTDIR) return Fail(ERROR_PATH_NOT_FOUND);
    return Fail(qv::kernel::ErrorFromErrno(err));
  }
  return Succeed();
}

BOOL RemoveDirectoryW(LPCWSTR pathName) {
  auto path = qv::kernel::ResolveMachinePath(pathName);
  if (!path) return FALSE;
  if (path->IsRoot() || path->device != qv::kernel::DeviceName::kNone) return Fail(ERROR_ACCESS_DENIED);
  auto entry = EntryOf(*path);
  if (!entry) return FALSE;
  struct stat st {};
  if (!StatEntry(*entry, &st)) return Fail(ERROR_FILE_NOT_FOUND);
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  if (unlinkat(entry->folder.Get(), entry->name.c_str(), AT_REMOVEDIR) != 0)
    return Fail(qv::kernel::ErrorFromErrno(errno));
  return Succeed();
}

DWORD GetFileAttributesW(LPCWSTR fileName) {
  auto path = qv::kernel::ResolveMachinePath(fileName);
  if (!path) return INVALID_FILE_ATTRIBUTES;
  if (path->device == qv::kernel::DeviceName::kNul) return FILE_ATTRIBUTE_ARCHIVE;
  struct stat st {};
  if (!qv::kernel::StatMachinePath(*path, &st, true)) {
    int err = errno;
    SetLastError(err == ENOENT ? qv::kernel::MissingPathError(*path) : qv::kernel::ErrorFromErrno(err));
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(st);
}

DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength) {
  if (!shortPath) return Fail(ERROR_INVALID_PARAMETER);
  const std::u16string path(shortPath);
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return 0;
  if (!longPath || bufferLength <= path.size()) return static_cast<DWORD>(path.size() + 1);
  std::copy(path.begin(), path.end(), longPath);
  longPath[path.size()] = 0;
  return static_cast<DWORD>(path.size());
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
  int listing = qv::kernel::OpenMachineFile(*dir, O_RDONLY | O_DIRECTORY);
  DIR* stream = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!stream) {
    if (listing >= 0) close(listing);
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto search = std::make_shared<FindObject>();
  auto add = [&](std::u16string name, const struct stat& st) {
    if (qv::kernel::MatchesWildcard(pattern, name)) search->entries.push_back({std::move(name), st});
  };
  struct stat st {};
  if (!dir->IsRoot()) {
    if (fstat(listing, &st) == 0) add(u".", st);
    qv::kernel::UniqueFd parent(qv::kernel::OpenBeneath(dir->Root(), dir->relative + "/..", O_PATH));
    if (parent && fstat(parent.Get(), &st) == 0) add(u"..", st);
  }
  std::vector<std::pair<std::u16string, struct stat>> names;
  while (dirent* entry = readdir(stream)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == ".." || fstatat(listing, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      // What a link names only when that lies inside the machine; otherwise the link itself,
      // so nothing about a file outside is told.
      std::string relative = dir->IsRoot() ? std::string(name) : dir->relative + "/" + std::string(name);
      qv::kernel::UniqueFd target(qv::kernel::OpenBeneath(dir->Root(), relative, O_PATH));
      struct stat targetStat {};
      if (target && fstat(target.Get(), &targetStat) == 0) st = targetStat;
      else st.st_size = 0;
    }
    names.emplace_back(qv::text::FromUtf8(name), st);
  }
  closedir(stream);
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return qv::text::CompareNoCase(a.first, b.first) < 0; });
  for (auto& [name, entryStat] : names) add(std::move(name), entryStat);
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
