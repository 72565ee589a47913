#include "platform/kernel/profile.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>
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
