#include "platform/text/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/kernel/locale_table.h"
#include "platform/machine/current.h"
#include "platform/text/utf.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace {

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// iconv's name for a Windows code page number.
std::string IconvName(UINT codePage) {
  switch (codePage) {
    case 20127: return "ASCII";
    case 20932: case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 54936: return "GB18030";
    case 65000: return "UTF-7";
    default: break;
  }
  if (codePage >= 28591 && codePage <= 28605) return "ISO-8859-" + std::to_string(codePage - 28590);
  return "CP" + std::to_string(codePage);
}

// Open descriptors of this thread, one per code page and direction. Conversions run on every
// text that crosses the plug-in's boundaries, so iconv_open must not be on that path. A code
// page iconv does not know is remembered as such.
class DescriptorCache {
 public:
  ~DescriptorCache();
  iconv_t Get(UINT codePage, bool toWide) {
    auto key = (static_cast<std::uint64_t>(codePage) << 1) | (toWide ? 1 : 0);
    auto it = cache_.find(key);
    if (it == cache_.end()) {
      std::string name = IconvName(codePage);
      iconv_t cd = toWide ? iconv_open("UTF-16LE", name.c_str()) : iconv_open(name.c_str(), "UTF-16LE");
      it = cache_.emplace(key, cd).first;
    }
    if (it->second != kNoDescriptor) iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // initial state
    return it->second;
  }

 private:
  std::unordered_map<std::uint64_t, iconv_t> cache_;
};

thread_local DescriptorCache t_descriptors;
// Set when this thread's cache has been destroyed. Code that converts text after that (the main
// thread's exit handlers, such as the memory tracker's final report) uses a cache that is never
// destroyed, under a lock.
thread_local bool t_descriptorsGone = false;
std::mutex g_lateDescriptorsMutex;

DescriptorCache::~DescriptorCache() {
  for (auto& [key, cd] : cache_)
    if (cd != kNoDescriptor) iconv_close(cd);
  t_descriptorsGone = true;
}

iconv_t Descriptor(UINT codePage, bool toWide, std::unique_lock<std::mutex>& lock) {
  if (!t_descriptorsGone) return t_descriptors.Get(codePage, toWide);
  static auto* late = new DescriptorCache();
  lock = std::unique_lock(g_lateDescriptorsMutex);
  return late->Get(codePage, toWide);
}

bool IsSingleByteWindowsCodePage(UINT cp) { return (cp >= 1250 && cp <= 1258) || cp == 874; }

UINT Resolve(UINT codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_THREAD_ACP:
    case CP_MACCP: return GetACP();
    case CP_OEMCP: return GetOEMCP();
    default: return codePage;
  }
}

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// Decodes UTF-8; ill-formed sequences become U+FFFD each, or fail with strict.
bool DecodeUtf8(const unsigned char* s, std::size_t n, bool strict, std::u16string& out) {
  std::size_t i = 0;
  auto cont = [&](std::size_t k) { return i + k < n && (s[i + k] & 0xC0) == 0x80; };
  while (i < n) {
    unsigned char b = s[i];
    char32_t c = 0;
    std::size_t len = 0;
    if (b < 0x80) {
      c = b, len = 1;
    } else if (b >= 0xC2 && b < 0xE0 && cont(1)) {
      c = ((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu), len = 2;
    } else if (b >= 0xE0 && b < 0xF0 && cont(1) && cont(2)) {
      c = ((b & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu), len = 3;
      if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) len = 0;
    } else if (b >= 0xF0 && b < 0xF5 && cont(1) && cont(2) && cont(3)) {
      c = ((b & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu), len = 4;
      if (c < 0x10000 || c > 0x10FFFF) len = 0;
    }
    if (len == 0) {
      if (strict) return false;
      out += u'\xFFFD';
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += len;
  }
  return true;
}

// What an undecodable byte becomes when the caller does not ask for strictness: the holes of
// the Windows single-byte code pages stand for the C1 control of the same value, the Japanese
// code page answers its middle dot, others a question mark.
char16_t ReplacementFor(UINT codePage, unsigned char byte) {
  if (IsSingleByteWindowsCodePage(codePage)) return byte;
  if (codePage == 932) return u'\x30FB';
  return u'?';
}

enum class Outcome { Ok, Invalid, UnknownCodePage };

// Code page 1252, the machine's ANSI code page unless it is set otherwise, is converted here
// rather than through iconv: opening its descriptors loads two gconv modules, which cost a
// one-page job more than all its conversions. What comes out is what iconv's CP1252 gives
// through the functions below: bytes 0x00-0x7F and 0xA0-0xFF are the same code points; of
// 0x80-0x9F the table's characters, the holes (0) decoding to the C1 control of the same value,
// which no character encodes to.
constexpr char16_t kCp1252From80[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void DecodeCp1252(const char* s, std::size_t n, std::u16string& out) {
  for (std::size_t i = 0; i < n; ++i) {
    const auto byte = static_cast<unsigned char>(s[i]);
    const char16_t mapped = byte >= 0x80 && byte < 0xA0 ? kCp1252From80[byte - 0x80] : 0;
    out += mapped ? mapped : static_cast<char16_t>(byte);
  }
}

void EncodeCp1252(const WCHAR* s, std::size_t n, std::string_view defaultChar, bool& usedDefault, std::string& out) {
  for (std::size_t i = 0; i < n; ++i) {
    const WCHAR unit = s[i];
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
      out += static_cast<char>(unit);
      continue;
    }
    const auto* found = std::find(std::begin(kCp1252From80), std::end(kCp1252From80), unit);
    if (unit >= 0x100 && found != std::end(kCp1252From80)) {
      out += static_cast<char>(0x80 + (found - std::begin(kCp1252From80)));
      continue;
    }
    // A character the code page lacks: one default character, also for a surrogate pair.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ++i;
    out += defaultChar;
    usedDefault = true;
  }
}

Outcome DecodeWithIconv(UINT codePage, const char* s, std::size_t n, bool strict, std::u16string& out) {
  std::unique_lock<std::mutex> lock;
  iconv_t cd = Descriptor(codePage, true, lock);
  if (cd == kNoDescriptor) return Outcome::UnknownCodePage;
  char* in = const_cast<char*>(s);
  std::size_t inLeft = n;
  char buffer[1024];
  while (inLeft > 0) {
    char* o = buffer;
    std::size_t oLeft = sizeof buffer;
    std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    int err = errno;
    std::size_t produced = sizeof buffer - oLeft;
    for (std::size_t k = 0; k + 1 < produced; k += 2)
      out += static_cast<char16_t>(static_cast<unsigned char>(buffer[k]) | (static_cast<unsigned char>(buffer[k + 1]) << 8));
    if (r != static_cast<std::size_t>(-1)) break;
    if (err == E2BIG) continue;
    // EILSEQ, or EINVAL for a lead byte at the very end. The holes of the Windows single-byte
    // code pages are defined characters there, so they are never invalid.
    if (strict && !IsSingleByteWindowsCodePage(codePage)) return Outcome::Invalid;
    out += ReplacementFor(codePage, static_cast<unsigned char>(*in));
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return Outcome::Ok;
}

Outcome EncodeWithIconv(UINT codePage, const WCHAR* s, std::size_t n, std::string_view defaultChar, bool& usedDefault,
                        std::string& out) {
  std::unique_lock<std::mutex> lock;
  iconv_t cd = Descriptor(codePage, false, lock);
  if (cd == kNoDescriptor) return Outcome::UnknownCodePage;
  std::string bytes(n * 2, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    bytes[2 * i] = static_cast<char>(s[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(s[i] >> 8);
  }
  char* in = bytes.data();
  std::size_t inLeft = bytes.size();
  char buffer[1024];
  while (inLeft > 0) {
    char* o = buffer;
    std::size_t oLeft = sizeof buffer;
    std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    int err = errno;
    out.append(buffer, sizeof buffer - oLeft);
    if (r != static_cast<std::size_t>(-1)) break;
    if (err == E2BIG) continue;
    // A character the code page lacks (or a lone surrogate): one default character for it.
    std::size_t skip = 2;
    WCHAR unit = static_cast<WCHAR>(static_cast<unsigned char>(in[0]) | (static_cast<unsigned char>(in[1]) << 8));
    if (unit >= 0xD800 && unit <= 0xDBFF && inLeft >= 4) {
      WCHAR next = static_cast<WCHAR>(static_cast<unsigned char>(in[2]) | (static_cast<unsigned char>(in[3]) << 8));
      if (next >= 0xDC00 && next <= 0xDFFF) skip = 4;
    }
    out += defaultChar;
    usedDefault = true;
    in += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Stateful encodings (UTF-7) close their last sequence.
  char* o = buffer;
  std::size_t oLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &o, &oLeft);
  out.append(buffer, sizeof buffer - oLeft);
  return Outcome::Ok;
}

}  // namespace

UINT GetACP() {
  auto machine = qv::machine::CurrentMachine();
  if (!machine) return 1252;
  // As on Windows the code page is fixed while the process runs; it is read again only after
  // this process changed a setting of the machine (every conversion asks it, and a read of the
  // machine's settings costs a database transaction).
  struct Cached {
    std::uint64_t stamp = 0;
    UINT codePage = 0;
  };
  thread_local Cached cached;
  const std::uint64_t stamp = machine->SettingsStamp();
  if (cached.stamp == stamp) return cached.codePage;
  std::string value = machine->SettingOr(qv::machine::setting::kAnsiCodePage, "1252");
  unsigned long cp = std::strtoul(value.c_str(), nullptr, 10);
  cached = {stamp, cp ? static_cast<UINT>(cp) : 1252};
  return cached.codePage;
}

UINT GetOEMCP() {
  const auto* entry = qv::kernel::FindLocale(qv::kernel::MachineLocale());
  return entry ? entry->oemCodePage : 437;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wideChar,
                        int wideCharCount) {
  if (!multiByte || multiByteCount == 0 || multiByteCount < -1 || wideCharCount < 0 ||
      (wideCharCount > 0 && !wideChar))
    return Fail(ERROR_INVALID_PARAMETER);
  UINT cp = Resolve(codePage);
  if ((cp == CP_UTF8 || cp == CP_UTF7) && (flags & ~MB_ERR_INVALID_CHARS)) return Fail(ERROR_INVALID_FLAGS);
  if (flags & ~(MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS))
    return Fail(ERROR_INVALID_FLAGS);
  if (cp == 1200 || cp == 1201) return Fail(ERROR_INVALID_PARAMETER);  // UTF-16 is not a multi-byte code page

  std::size_t n = multiByteCount == -1 ? std::strlen(multiByte) + 1 : static_cast<std::size_t>(multiByteCount);
  bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  std::u16string out;
  out.reserve(n);
  if (cp == CP_UTF8) {
    if (!DecodeUtf8(reinterpret_cast<const unsigned char*>(multiByte), n, strict, out))
      return Fail(ERROR_NO_UNICODE_TRANSLATION);
  } else if (cp == 1252) {
    DecodeCp1252(multiByte, n, out);
  } else {
    switch (DecodeWithIconv(cp, multiByte, n, strict, out)) {
      case Outcome::Ok: break;
      case Outcome::Invalid: return Fail(ERROR_NO_UNICODE_TRANSLATION);
      case Outcome::UnknownCodePage: return Fail(ERROR_INVALID_PARAMETER);
    }
  }
  if (out.size() > 0x7FFFFFFF) return Fail(ERROR_INVALID_PARAMETER);
  int count = static_cast<int>(out.size());
  if (wideCharCount == 0) {
    SetLastError(ERROR_SUCCESS);
    return count;
  }
  if (count > wideCharCount) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(wideChar, out.data(), out.size() * sizeof(WCHAR));
  SetLastError(ERROR_SUCCESS);
  return count;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideChar, int wideCharCount, LPSTR multiByte,
                        int multiByteCount, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  if (!wideChar || wideCharCount == 0 || wideCharCount < -1 || multiByteCount < 0 ||
      (multiByteCount > 0 && !multiByte))
    return Fail(ERROR_INVALID_PARAMETER);
  UINT cp = Resolve(codePage);
  if (cp == CP_UTF8 || cp == CP_UTF7) {
    if (defaultChar || usedDefaultChar) return Fail(ERROR_INVALID_PARAMETER);
    if (flags & ~(cp == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0)) return Fail(ERROR_INVALID_FLAGS);
  } else if (flags & ~(WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_COMPOSITECHECK | WC_NO_BEST_FIT_CHARS)) {
    return Fail(ERROR_INVALID_FLAGS);
  }
  if (cp == 1200 || cp == 1201) return Fail(ERROR_INVALID_PARAMETER);

  std::size_t n = 0;
  if (wideCharCount == -1) {
    while (wideChar[n]) ++n;
    ++n;
  } else {
    n = static_cast<std::size_t>(wideCharCount);
  }
  std::string out;
  out.reserve(n);
  bool usedDefault = false;
  if (cp == CP_UTF8) {
    if (!qv::text::EncodeUtf8(wideChar, n, (flags & WC_ERR_INVALID_CHARS) != 0, out)) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  } else {
    std::string_view fallback = "?";
    if (defaultChar && *defaultChar) fallback = std::string_view(defaultChar, defaultChar[1] ? 2 : 1);
    if (cp == 1252) {
      EncodeCp1252(wideChar, n, fallback, usedDefault, out);
    } else if (EncodeWithIconv(cp, wideChar, n, fallback, usedDefault, out) != Outcome::Ok) {
      return Fail(ERROR_INVALID_PARAMETER);
    }
  }
  if (out.size() > 0x7FFFFFFF) return Fail(ERROR_INVALID_PARAMETER);
  int count = static_cast<int>(out.size());
  if (multiByteCount != 0 && count > multiByteCount) return Fail(ERROR_INSUFFICIENT_BUFFER);
  if (multiByteCount != 0) std::memcpy(multiByte, out.data(), out.size());
  if (usedDefaultChar) *usedDefaultChar = usedDefault ? TRUE : FALSE;
  SetLastError(ERROR_SUCCESS);
  return count;
}

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE c) {
  switch (Resolve(codePage)) {
    case 932: return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    case 936:
    case 949:
    case 950: return c >= 0x81 && c <= 0xFE;
    default: return FALSE;
  }
}

BOOL IsDBCSLeadByte(BYTE c) { return IsDBCSLeadByteEx(CP_ACP, c); }
