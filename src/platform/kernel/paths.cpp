#include "platform/kernel/paths.h"

#include <system_error>
#include <vector>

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

}  // namespace

std::optional<std::u16string> NormalizeWindowsPath(std::u16string_view path, std::u16string_view currentDir,
                                                   DWORD* error) {
  auto fail = [&](DWORD code) -> std::optional<std::u16string> {
    if (error) *error = code;
    return std::nullopt;
  };
  if (path.empty()) return fail(ERROR_PATH_NOT_FOUND);
  if (path.starts_with(u"\\\\?\\") || path.starts_with(u"//?/")) path.remove_prefix(4);

  std::u16string_view rest;
  std::vector<std::u16string> parts;
  if (path.size() >= 2 && path[1] == u':') {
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

PathResult MapWindowsPath(const std::filesystem::path& driveC, std::u16string_view path,
                          std::u16string_view currentDir) {
  PathResult result;
  auto normal = NormalizeWindowsPath(path, currentDir, &result.error);
  if (!normal) return result;

  std::filesystem::path host = driveC;
  bool exists = true;
  std::u16string_view rest = std::u16string_view(*normal).substr(2);
  std::size_t start = 1;
  while (start < rest.size()) {
    std::size_t end = rest.find(u'\\', start);
    if (end == std::u16string_view::npos) end = rest.size();
    std::u16string_view part = rest.substr(start, end - start);
    std::string name = text::ToUtf8(part);
    if (exists) {
      std::error_code ec;
      std::filesystem::file_status status = std::filesystem::symlink_status(host / name, ec);
      if (!std::filesystem::exists(status)) {
        // Look for the component without regard to case.
        std::string found;
        for (const auto& entry : std::filesystem::directory_iterator(host, ec)) {
          std::string candidate = entry.path().filename().string();
          if (text::EqualsNoCase(text::FromUtf8(candidate), part)) {
            found = candidate;
            break;
          }
        }
        if (found.empty()) {
          exists = false;
        } else {
          name = found;
          status = std::filesystem::symlink_status(host / name, ec);
        }
      }
      // A symbolic link inside the machine must not lead out of it.
      if (exists && std::filesystem::is_symlink(status)) {
        auto target = std::filesystem::weakly_canonical(host / name, ec);
        auto root = std::filesystem::weakly_canonical(driveC, ec);
        auto rel = target.lexically_relative(root);
        if (ec || rel.empty() || *rel.begin() == "..") {
          result.error = ERROR_ACCESS_DENIED;
          return result;
        }
      }
    }
    host /= name;
    start = end + 1;
  }
  result.host = host;
  return result;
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
