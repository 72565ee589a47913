#include "platform/kernel/profile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "platform/kernel/ini_document.h"
#include "platform/kernel/machine_path.h"
#include "platform/text/codepage.h"
#include "platform/text/utf.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace {

enum class Encoding { Ansi, Utf16, Utf8 };

struct Loaded {
  qv::kernel::IniDocument doc;
  Encoding encoding = Encoding::Ansi;
  bool exists = false;
};

// Read-modify-write of one file is one step for the threads of this process.
std::mutex g_profileMutex;

std::optional<qv::kernel::MachinePath> ProfilePath(LPCWSTR fileName) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  std::u16string_view name(fileName);
  if (name.find_first_of(u"\\/:") == std::u16string_view::npos)
    return qv::kernel::ResolveMachinePath(u"C:\\Windows\\" + std::u16string(name));
  return qv::kernel::ResolveMachinePath(name);
}

std::optional<std::string> ReadAll(const qv::kernel::MachinePath& path) {
  int fd = qv::kernel::OpenMachineFile(path, O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::string data;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return data;
}

std::u16string FromAnsi(const std::string& bytes) {
  if (bytes.empty()) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::u16string out(static_cast<std::size_t>(n > 0 ? n : 0), u'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
  return out;
}

std::string ToAnsi(const std::u16string& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

Loaded Load(const qv::kernel::MachinePath& path) {
  Loaded loaded;
  auto bytes = ReadAll(path);
  if (!bytes) return loaded;
  loaded.exists = true;
  std::u16string text;
  if (bytes->size() >= 2 && static_cast<unsigned char>((*bytes)[0]) == 0xFF &&
      static_cast<unsigned char>((*bytes)[1]) == 0xFE) {
    loaded.encoding = Encoding::Utf16;
    for (std::size_t i = 2; i + 1 < bytes->size(); i += 2)
      text += static_cast<char16_t>(static_cast<unsigned char>((*bytes)[i]) |
                                    (static_cast<unsigned char>((*bytes)[i + 1]) << 8));
  } else if (bytes->starts_with("\xEF\xBB\xBF")) {
    loaded.encoding = Encoding::Utf8;
    text = qv::text::FromUtf8(std::string_view(*bytes).substr(3));
  } else {
    text = FromAnsi(*bytes);
  }
  loaded.doc = qv::kernel::IniDocument::Parse(text);
  return loaded;
}

bool WriteAll(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Holds the lock of the folder that holds an INI file, for one read-modify-write. Processes
// that write INI files of one folder take it in turn (flock on the folder), so a section
// written by one process is never lost to another process's rewrite of an older text.
class FolderLock {
 public:
  explicit FolderLock(const qv::kernel::MachinePath& path) {
    qv::kernel::UniqueFd parent(qv::kernel::OpenParentFolder(path));
    if (parent.Get() < 0) return;
    fd_ = openat(parent.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);  // closing the last descriptor releases the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

std::atomic<unsigned> g_tempCounter{0};

// Writes the whole text into a new file beside the INI file and renames it over the file, so a
// reader (of any process) sees the old text or the new one, never a part. Nothing when the
// file is a link (it is written through, in place) or a device name, or its folder cannot be
// opened: the caller then writes in place and reports what fails.
std::optional<DWORD> SaveByRename(const qv::kernel::MachinePath& path, const std::string& bytes) {
  if (path.device != qv::kernel::DeviceName::kNone) return std::nullopt;
  qv::kernel::UniqueFd parent(qv::kernel::OpenParentFolder(path));
  if (parent.Get() < 0) return std::nullopt;
  const std::string name = qv::kernel::LastComponent(path);
  struct stat st {};
  if (fstatat(parent.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
    return std::nullopt;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = "." + name + "." + std::to_string(getpid()) + "." + std::to_string(g_tempCounter++) + ".tmp";
    fd = openat(parent.Get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return qv::kernel::ErrorFromErrno(errno);
  const bool written = WriteAll(fd, bytes);
  int err = written ? 0 : errno;
  close(fd);
  if (written && renameat(parent.Get(), temp.c_str(), parent.Get(), name.c_str()) == 0) return ERROR_SUCCESS;
  if (written) err = errno;
  unlinkat(parent.Get(), temp.c_str(), 0);
  return qv::kernel::ErrorFromErrno(err);
}

DWORD Save(const qv::kernel::MachinePath& path, const Loaded& loaded) {
  std::u16string text = loaded.doc.Text();
  std::string bytes;
  switch (loaded.encoding) {
    case Encoding::Utf16:
      bytes = "\xFF\xFE";
      for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
      }
      break;
    case Encoding::Utf8: bytes = "\xEF\xBB\xBF" + qv::text::ToUtf8(text); break;
    case Encoding::Ansi: bytes = ToAnsi(text); break;
  }
  if (auto written = SaveByRename(path, bytes)) return *written;
  bool created = false;
  int fd = qv::kernel::OpenOrCreateMachineFile(path, O_WRONLY | O_TRUNC, 0644, &created);
  if (fd < 0) {
    int err = errno;
    return err == ENOENT ? ERROR_PATH_NOT_FOUND : qv::kernel::ErrorFromErrno(err);
  }
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      return qv::kernel::ErrorFromErrno(err);
    }
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  return ERROR_SUCCESS;
}

DWORD ListOut(const std::vector<std::u16string>& items, LPWSTR out, DWORD size) {
  std::u16string all;
  for (const auto& item : items) {
    all += item;
    all += u'\0';
  }
  if (size < 2) {
    out[0] = 0;
    return 0;
  }
  if (all.size() + 1 <= size) {
    all.copy(out, all.size());
    out[all.size()] = 0;
    if (all.empty()) out[1] = 0;
    return static_cast<DWORD>(all.size());  // each name's terminator counts, the last one not
  }
  all.copy(out, size - 2);
  out[size - 2] = 0;
  out[size - 1] = 0;
  return size - 2;
}

DWORD ValueOut(std::u16string_view value, LPWSTR out, DWORD size) {
  std::size_t n = value.size() < size ? value.size() : size - 1;
  value.copy(out, n);
  out[n] = 0;
  return static_cast<DWORD>(n);
}

}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR defaultValue, LPWSTR returnedString,
                               DWORD size, LPCWSTR fileName) {
  if (!returnedString || size == 0) return 0;
  auto path = ProfilePath(fileName);
  std::lock_guard lock(g_profileMutex);
  Loaded loaded;
  if (path) loaded = Load(*path);

  if (!appName) {
    SetLastError(loaded.exists ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    return ListOut(loaded.doc.SectionNames(), returnedString, size);
  }
  if (!keyName) {
    auto keys = loaded.doc.KeyNames(appName);
    SetLastError(keys ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    return ListOut(keys ? *keys : std::vector<std::u16string>(), returnedString, size);
  }
  if (auto value = loaded.doc.Value(appName, keyName)) {
    SetLastError(ERROR_SUCCESS);
    return ValueOut(*value, returnedString, size);
  }
  std::u16string_view fallback = qv::text::View(defaultValue);
  while (!fallback.empty() && fallback.back() == u' ') fallback.remove_suffix(1);
  SetLastError(ERROR_FILE_NOT_FOUND);
  return ValueOut(fallback, returnedString, size);
}

UINT GetPrivateProfileIntW(LPCWSTR appName, LPCWSTR keyName, INT defaultValue, LPCWSTR fileName) {
  if (!appName || !keyName) return static_cast<UINT>(defaultValue);
  auto path = ProfilePath(fileName);
  if (!path) return static_cast<UINT>(defaultValue);
  std::optional<std::u16string> value;
  {
    std::lock_guard lock(g_profileMutex);
    value = Load(*path).doc.Value(appName, keyName);
  }
  if (!value) return static_cast<UINT>(defaultValue);
  std::u16string_view v(*value);
  bool negative = !v.empty() && v.front() == u'-';
  if (negative || (!v.empty() && v.front() == u'+')) v.remove_prefix(1);
  ULONGLONG number = 0;
  for (char16_t c : v) {
    if (c < u'0' || c > u'9') break;
    number = number * 10 + static_cast<ULONGLONG>(c - u'0');
    if (number > 0xFFFFFFFFULL) number = 0xFFFFFFFFULL;
  }
  return negative ? 0 : static_cast<UINT>(number);
}

BOOL WritePrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR string, LPCWSTR fileName) {
  if (!appName) {
    if (keyName || string) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    return TRUE;  // every write is already in the file
  }
  auto path = ProfilePath(fileName);
  if (!path) return FALSE;
  std::lock_guard lock(g_profileMutex);
  FolderLock folderLock(*path);
  Loaded loaded = Load(*path);
  bool changed = true;
  if (!keyName) changed = loaded.doc.DeleteSection(appName);
  else if (!string) changed = loaded.doc.DeleteKey(appName, keyName);
  else loaded.doc.Set(appName, keyName, string);
  if (changed) {
    if (DWORD error = Save(*path, loaded)) {
      SetLastError(error);
      return FALSE;
    }
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

namespace {

// A text of the ANSI code page in UTF-16 (null stays null).
std::optional<std::u16string> WideOf(LPCSTR text) {
  if (!text) return std::nullopt;
  return FromAnsi(std::string(text));
}

const WCHAR* OrNull(const std::optional<std::u16string>& text) { return text ? text->c_str() : nullptr; }

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR appName, LPCSTR keyName, LPCSTR defaultValue, LPSTR returnedString, DWORD size,
                               LPCSTR fileName) {
  if (!returnedString || size == 0) return 0;
  auto app = WideOf(appName), key = WideOf(keyName), fallback = WideOf(defaultValue), file = WideOf(fileName);
  std::u16string wide(size, u'\0');
  DWORD n = GetPrivateProfileStringW(OrNull(app), OrNull(key), OrNull(fallback), wide.data(), size, OrNull(file));
  const DWORD error = GetLastError();
  // Lists keep their inner terminators, so the whole answer is converted with them.
  const bool list = !appName || !keyName;
  std::string bytes = ToAnsi(std::u16string(wide.data(), n + (list && n > 0 ? 1 : 0)));
  if (list && n == 0) bytes.clear();
  DWORD answer;
  if (bytes.size() + (list && bytes.empty() ? 2 : 1) <= size) {
    std::memcpy(returnedString, bytes.data(), bytes.size());
    answer = static_cast<DWORD>(bytes.size() - (list && !bytes.empty() ? 1 : 0));
    returnedString[bytes.size()] = 0;
    if (list) returnedString[bytes.size() + (bytes.empty() ? 1 : 0)] = 0;
  } else if (list) {
    if (size < 2) {
      returnedString[0] = 0;
      answer = 0;
    } else {
      std::memcpy(returnedString, bytes.data(), size - 2);
      returnedString[size - 2] = 0;
      returnedString[size - 1] = 0;
      answer = size - 2;
    }
  } else {
    std::memcpy(returnedString, bytes.data(), size - 1);
    returnedString[size - 1] = 0;
    answer = size - 1;
  }
  SetLastError(error);
  return answer;
}

BOOL WritePrivateProfileStringA(LPCSTR appName, LPCSTR keyName, LPCSTR string, LPCSTR fileName) {
  auto app = WideOf(appName), key = WideOf(keyName), value = WideOf(string), file = WideOf(fileName);
  return WritePrivateProfileStringW(OrNull(app), OrNull(key), OrNull(value), OrNull(file));
}
