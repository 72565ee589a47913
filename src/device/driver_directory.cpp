#include "device/driver_directory.h"

#include <vector>

#include "device/text_util.h"
#include "platform/spooler/spooler.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::device {

bool GetServerDriverDirectory(const std::u16string& server, std::u16string& out) {
  std::u16string name = server;
  if (!name.empty() && !StartsWith(name, u"\\")) name = u"\\\\" + name;
  const WCHAR* serverName = name.empty() ? nullptr : name.c_str();
  std::vector<WCHAR> buffer(1024);
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(serverName, nullptr, 1, reinterpret_cast<BYTE*>(buffer.data()),
                                  static_cast<DWORD>(buffer.size() * sizeof(WCHAR)), &needed)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return false;
    buffer.assign(needed / sizeof(WCHAR) + 128, 0);
    if (!GetPrinterDriverDirectoryW(serverName, nullptr, 1, reinterpret_cast<BYTE*>(buffer.data()),
                                    static_cast<DWORD>(buffer.size() * sizeof(WCHAR)), &needed))
      return false;
  }
  out = TextOf(buffer.data(), buffer.size());
  return true;
}

bool IsOutsideLocalDriverDirectory(const std::u16string& path) {
  std::u16string local;
  if (!GetServerDriverDirectory(u"", local)) return false;
  return !Contains(Lower(path), Lower(local));
}

bool ClusterResourceFromPath(const std::u16string& path, std::u16string& out) {
  if (!IsOutsideLocalDriverDirectory(path)) return false;
  const std::u16string lower = Lower(path);
  std::size_t start = lower.find(u"\\spool\\drivers\\");
  std::size_t markerLength = 15;
  if (start == std::u16string::npos) {
    start = lower.find(u"\\print$\\");
    markerLength = 8;
  }
  if (start == std::u16string::npos) return false;
  start += markerLength;
  const std::size_t end = lower.find(u"\\drivers\\", start);
  if (end == std::u16string::npos) return false;
  out = path.substr(start, end - start);
  return !out.empty();
}

}  // namespace qv::device
