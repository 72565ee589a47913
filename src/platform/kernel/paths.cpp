#include "platform/kernel/paths.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <system_error>
#include <vector>

#include "platform/kernel/confined_open.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "platform/win/errors.h"

namespace qv::kernel {

namespace {

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

bool HasForbiddenCharacter(std::u16string_view name) {
  for (WCHAR c : name) {
    if (c < 0x20 || c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' || c == u'*' || c == u':')
      return true;
  }
  return false;
}

bool IsDrivePath(std::u16string_view path) { return path.size() >= 2 && path[1] == u':'; }

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && text::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// The entry of the folder whose name equals name without regard to case.
std::optional<std::string> FindNoCase(int root, const std::string& folder, std::u16string_view name) {
  int fd = OpenBeneath(root, folder, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return std::nullopt;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return std::nullopt;
  }
  std::optional<std::string> found;
  while (dirent* entry = readdir(dir)) {
    std::string_view candidate(entry->d_name);
    if (candidate == "." || candidate == "..") continue;
    if (text::EqualsNoCase(text::FromUtf8(candidate), name)) {
      found = std::string(candidate);
      break;
    }
  }
  closedir(dir);
  return found;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

}  // namespace

DeviceName DeviceNameOf(std::u16string_view component) {
  std::u16string_view base = component.substr(0, component.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  if (base.size() == 3) {
    if (text::EqualsNoCase(base, u"NUL")) return DeviceName::kNul;
    for (std::u16string_view name : {u"CON", u"PRN", u"AUX"})
      if (text::EqualsNoCase(base, name)) return DeviceName::kOther;
  } else if (base.size() == 4 && base[3] >= u'1' && base[3] <= u'9') {
    if (text::EqualsNoCase(base.substr(0, 3), u"COM") || text::EqualsNoCase(base.substr(0, 3), u"LPT"))
      return DeviceName::kOther;
  }
  return DeviceName::kNone;
}

std::optional<std::u16string> NormalizeWindowsPath(std::u16string_view path, std::u16string_view currentDir,
                                                   DWORD* error) {
  auto fail = [&](DWORD code) -> std::optional<std::u16string> {
    if (error) *error = code;
    return std::nullopt;
  };
  if (path.empty()) return fail(ERROR_PATH_NOT_FOUND);
  // "\\?\" and "\\.\" name a drive path, a UNC path or an object of the system's namespace
  // (GLOBALROOT, volumes, devices). Only the drive path is a file of the machine.
  if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && (path[2] == u'?' || path[2] == u'.') &&
      IsSeparator(path[3])) {
    path.remove_prefix(4);
    if (StartsWithNoCase(path, u"UNC") && (path.size() == 3 || IsSeparator(path[3]))) return fail(ERROR_BAD_NETPATH);
    // "\\.\NUL" is the device that "NUL" names in any folder.
    if (DeviceNameOf(path) != DeviceName::kNone && path.find_first_of(u"\\/") == std::u16string_view::npos)
      return u"C:\\" + std::u16string(path);
    if (!IsDrivePath(path)) return fail(ERROR_PATH_NOT_FOUND);
  }

  std::u16string_view rest;
  std::vector<std::u16string> parts;
  if (IsDrivePath(path)) {
    if (text::ToUpper(path[0]) != u'C') return fail(ERROR_PATH_NOT_FOUND);
    if (path.size() > 2 && !IsSeparator(path[2])) return fail(ERROR_PATH_NOT_FOUND);  // "C:foo"
    rest = path.substr(2);
  } else if (IsSeparator(path[0])) {
    if (path.size() >= 2 && IsSeparator(path[1])) return fail(ERROR_BAD_NETPATH);  // UNC
    rest = path;  // root of the current drive, which is always C:
  } else {
    DWORD ignored = 0;
    auto base = NormalizeWindowsPath(currentDir, u"C:\\", &ignored);
    if (!base) return fail(ERROR_PATH_NOT_FOUND);
    std::u16string_view b = std::u16string_view(*base).substr(2);
    for (std::size_t s = 0; s < b.size();) {
      std::size_t e = b.find(u'\\', s);
      if (e == std::u16string_view::npos) e = b.size();
      if (e > s) parts.emplace_back(b.substr(s, e - s));
      s = e + 1;
    }
    rest = path;
  }

  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::u16string_view part = rest.substr(start, end - start);
    if (part.empty() || part == u".") {
    } else if (part == u"..") {
      if (parts.empty()) return fail(ERROR_ACCESS_DENIED);
      parts.pop_back();
    } else {
      // Windows drops trailing dots and spaces of a component.
      while (!part.empty() && (part.back() == u'.' || part.back() == u' ')) part.remove_suffix(1);
      if (part.empty() || HasForbiddenCharacter(part)) return fail(ERROR_INVALID_NAME);
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  std::u16string out = u"C:";
  for (const auto& p : parts) out += u"\\" + p;
  if (parts.empty()) out += u"\\";
  return out;
}

PathResult MapNormalPath(int root, const std::filesystem::path& driveC, std::u16string_view normal) {
  PathResult result;
  std::vector<std::u16string_view> parts;
  std::u16string_view rest = normal.substr(2);
  for (std::size_t start = 1; start < rest.size();) {
    std::size_t end = rest.find(u'\\', start);
    if (end == std::u16string_view::npos) end = rest.size();
    parts.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  if (!parts.empty()) result.device = DeviceNameOf(parts.back());

  bool exists = true;
  for (std::u16string_view part : parts) {
    std::string name = text::ToUtf8(part);
    if (exists) {
      // The entry itself, not what a link there names: that is looked at with the next one.
      UniqueFd entry(OpenBeneath(root, Join(result.relative, name), O_PATH | O_NOFOLLOW));
      if (!entry && (errno == EXDEV || errno == ELOOP)) {
        result.error = ERROR_ACCESS_DENIED;
        return result;
      }
      if (!entry && errno == ENOENT) {
        if (auto found = FindNoCase(root, result.relative, part)) name = *found;
        else exists = false;
      } else if (!entry) {
        exists = false;  // beneath a file, or unreadable: the open that follows says which
      }
    }
    result.relative = Join(result.relative, name);
  }
  // A last component that is a link leading out of the machine is refused as a whole.
  if (exists && !result.relative.empty()) {
    UniqueFd target(OpenBeneath(root, result.relative, O_PATH));
    if (!target && (errno == EXDEV || errno == ELOOP)) {
      result.error = ERROR_ACCESS_DENIED;
      return result;
    }
  }
  result.host = result.relative.empty() ? driveC : driveC / result.relative;
  return result;
}

PathResult MapWindowsPath(const std::filesystem::path& driveC, std::u16string_view path,
                          std::u16string_view currentDir) {
  PathResult result;
  auto normal = NormalizeWindowsPath(path, currentDir, &result.error);
  if (!normal) return result;
  UniqueFd root(open(driveC.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root) {
    result.error = ERROR_PATH_NOT_FOUND;
    return result;
  }
  return MapNormalPath(root.Get(), driveC, *normal);
}

std::optional<std::u16string> WindowsPathOf(const std::filesystem::path& driveC, const std::filesystem::path& host) {
  std::error_code ec;
  auto root = std::filesystem::weakly_canonical(driveC, ec);
  auto full = std::filesystem::weakly_canonical(host, ec);
  if (ec) return std::nullopt;
  auto rel = full.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  std::u16string out = u"C:";
  for (const auto& part : rel) {
    if (part == ".") continue;
    out += u"\\" + text::FromUtf8(part.string());
  }
  if (out.size() == 2) out += u"\\";
  return out;
}

}  // namespace qv::kernel
