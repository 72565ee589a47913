#include "platform/kernel/folders.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_set>

#include "platform/kernel/environment.h"
#include "platform/kernel/machine_path.h"
#include "platform/text/case.h"
#include "platform/text/codepage.h"
#include "platform/text/utf.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace {

template <typename Size>
Size CopyOut(std::u16string_view text, LPWSTR buffer, Size size) {
  if (!buffer || size <= text.size()) return static_cast<Size>(text.size() + 1);
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  return static_cast<Size>(text.size());
}

std::u16string Hex4(UINT value) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X", value & 0xFFFF);
  return qv::text::FromUtf8(digits);
}

std::atomic<UINT> g_counter{0};

}  // namespace

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) { return CopyOut<UINT>(u"C:\\Windows", buffer, size); }
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) { return CopyOut<UINT>(u"C:\\Windows\\System32", buffer, size); }

DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
  std::u16string path;
  for (const char16_t* name : {u"TEMP", u"TMP", u"USERPROFILE"}) {
    if (auto value = qv::kernel::EnvironmentVariable(name); value && !value->empty()) {
      path = *value;
      break;
    }
  }
  if (path.empty()) path = u"C:\\Windows";
  if (path.back() != u'\\') path += u'\\';
  return CopyOut<DWORD>(path, buffer, bufferLength);
}

UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefixString, UINT unique, LPWSTR tempFileName) {
  if (!pathName || !tempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string base(pathName);
  if (!base.empty() && base.back() != u'\\' && base.back() != u'/') base += u'\\';
  base += qv::text::View(prefixString).substr(0, 3);

  auto form = [&](UINT number) { return base + Hex4(number) + u".TMP"; };
  auto emit = [&](const std::u16string& name, UINT number) -> UINT {
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    name.copy(tempFileName, name.size());
    tempFileName[name.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return number;
  };

  if (unique != 0) return emit(form(unique & 0xFFFF), unique & 0xFFFF);

  auto folder = qv::kernel::ResolveMachinePath(pathName);
  if (!folder || !qv::kernel::UniqueFd(qv::kernel::OpenMachineFile(*folder, O_PATH | O_DIRECTORY))) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  if (form(1).size() >= MAX_PATH) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  // Start from the clock, as the platform does, and walk on past names that are taken.
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  UINT start = static_cast<UINT>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) +
               g_counter.fetch_add(1) + static_cast<UINT>(getpid());
  // A plain prefix names files of the folder resolved above: each name is then one O_EXCL
  // open beneath it, and a name taken in another letter case is passed over as Windows would.
  // A prefix with a separator in it is resolved as a whole path, name by name.
  std::u16string_view prefix = qv::text::View(prefixString).substr(0, 3);
  const bool plain = std::none_of(prefix.begin(), prefix.end(), [](char16_t c) {
    return c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos;
  }) && prefix != u"." && prefix != u"..";
  std::unordered_set<std::u16string> taken;
  if (plain) {
    if (int listing = qv::kernel::OpenMachineFile(*folder, O_RDONLY | O_DIRECTORY); listing >= 0) {
      if (DIR* dir = fdopendir(listing)) {
        while (dirent* entry = readdir(dir)) taken.insert(qv::text::ToUpper(qv::text::FromUtf8(entry->d_name)));
        closedir(dir);
      } else {
        close(listing);
      }
    }
  }
  for (UINT i = 0; i < 0x10000; ++i) {
    UINT number = (start + i) & 0xFFFF;
    if (number == 0) continue;
    std::u16string name = form(number);
    std::optional<qv::kernel::MachinePath> file;
    if (plain) {
      std::u16string leaf = std::u16string(prefix) + Hex4(number) + u".TMP";
      if (taken.contains(qv::text::ToUpper(leaf))) continue;
      file = *folder;
      file->relative = file->relative.empty() ? qv::text::ToUtf8(leaf) : file->relative + "/" + qv::text::ToUtf8(leaf);
      file->device = qv::kernel::DeviceName::kNone;
    } else {
      // A name that is there already, even as a link that leads out of the machine, is taken.
      file = qv::kernel::ResolveMachinePath(name);
      if (!file && GetLastError() == ERROR_ACCESS_DENIED) continue;
      if (!file) return 0;
    }
    int fd = qv::kernel::OpenMachineFile(*file, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      close(fd);
      return emit(name, number);
    }
    if (errno != EEXIST && errno != EXDEV && errno != ELOOP) {
      SetLastError(qv::kernel::ErrorFromErrno(errno));
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

UINT GetTempFileNameA(LPCSTR pathName, LPCSTR prefixString, UINT unique, LPSTR tempFileName) {
  if (!pathName || !tempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto widen = [](LPCSTR s) {
    std::u16string out;
    if (!s || !*s) return out;
    int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    out.resize(static_cast<std::size_t>(n));
    MultiByteToWideChar(CP_ACP, 0, s, -1, out.data(), n);
    out.pop_back();
    return out;
  };
  std::u16string path = widen(pathName), prefix = widen(prefixString);
  WCHAR wide[MAX_PATH];
  UINT number = GetTempFileNameW(path.c_str(), prefix.c_str(), unique, wide);
  if (!number) return 0;
  int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0 || n > MAX_PATH) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  WideCharToMultiByte(CP_ACP, 0, wide, -1, tempFileName, MAX_PATH, nullptr, nullptr);
  SetLastError(ERROR_SUCCESS);
  return number;
}
