#include "host/job_user.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/crypto/wincrypt.h"
#include "platform/kernel/paths.h"
#include "platform/kernel/process.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"

namespace qv::host {

namespace {

constexpr std::size_t kMaxNameBytes = 64;
constexpr std::size_t kHashDigits = 16;

std::vector<BYTE> Sha256(std::string_view bytes) {
  return qv::crypto::Digest(CALG_SHA_256, {reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()});
}

std::string Escaped(unsigned char byte) {
  char text[4];
  std::snprintf(text, sizeof text, "~%02X", byte);
  return text;
}

bool PlainAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '@' || c == '.';
}

// The length of the well-formed UTF-8 sequence at the start of bytes (shortest form, no
// surrogate, at most U+10FFFF) and its code point; 0 when there is none.
std::size_t Utf8Sequence(std::string_view bytes, char32_t& point) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(0);
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, point = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, point = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, point = lead & 0x07;
  else return 0;
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((at(i) & 0xC0) != 0x80) return 0;
    point = (point << 6) | (at(i) & 0x3F);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < least[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return 0;
  return length;
}

// Letters and digits of every script, as the C.UTF-8 locale classifies them; without that
// locale none beyond ASCII (they are escaped, which keeps names apart all the same).
bool LetterOrDigit(char32_t point) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return utf8 != static_cast<locale_t>(nullptr) && iswalnum_l(static_cast<wint_t>(point), utf8) != 0;
}

}  // namespace

std::string MachineUserName(std::string_view user) {
  if (user.empty()) return "~";
  // Each piece is a kept character (one byte, or a UTF-8 sequence) or one escaped byte; the
  // name is only ever cut between pieces.
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < user.size();) {
    const unsigned char c = static_cast<unsigned char>(user[i]);
    char32_t point = 0;
    if (c < 0x80) {
      pieces.push_back(PlainAscii(c) ? std::string(1, static_cast<char>(c)) : Escaped(c));
      ++i;
    } else if (const std::size_t length = Utf8Sequence(user.substr(i), point); length != 0 && LetterOrDigit(point)) {
      pieces.emplace_back(user.substr(i, length));
      i += length;
    } else {
      pieces.push_back(Escaped(c));
      ++i;
    }
  }
  if (pieces.front() == ".") pieces.front() = Escaped('.');
  if (pieces.back() == ".") pieces.back() = Escaped('.');
  std::string name;
  for (const auto& piece : pieces) name += piece;
  if (qv::kernel::DeviceNameOf(qv::text::FromUtf8(name)) != qv::kernel::DeviceName::kNone) {
    pieces.front() = Escaped(static_cast<unsigned char>(pieces.front()[0]));
    name.clear();
    for (const auto& piece : pieces) name += piece;
  }
  if (name.size() <= kMaxNameBytes) return name;

  // "~~" never comes out of the escaping above, so a shortened name meets no other kind.
  const auto digest = Sha256(user);
  std::string suffix = "~~";
  for (std::size_t i = 0; i < kHashDigits / 2; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    suffix += hex;
  }
  std::string shortened;
  for (const auto& piece : pieces) {
    if (shortened.size() + piece.size() + suffix.size() > kMaxNameBytes) break;
    shortened += piece;
  }
  return shortened + suffix;
}

qv::machine::User JobAccount(qv::machine::Machine& machine, std::string_view user) {
  const std::u16string name = qv::text::FromUtf8(MachineUserName(user));
  if (auto known = machine.FindUser(name)) return *known;
  std::u16string domain = u"QVHOST";
  if (const auto sid = machine.Setting(qv::machine::setting::kUserSid)) {
    auto& db = machine.Database();
    auto lock = db.Lock();
    auto q = db.Prepare("SELECT domain FROM users WHERE sid = ?");
    q.Bind(1, *sid);
    if (q.Step()) domain = qv::text::FromUtf8(q.Text(0));
  }
  // One account for the names Windows takes as one: the SID comes from the name in capitals.
  const auto digest = Sha256(qv::text::ToUtf8(qv::text::ToUpper(name)));
  auto part = [&](std::size_t at) {
    return static_cast<std::uint32_t>(digest[at]) << 24 | static_cast<std::uint32_t>(digest[at + 1]) << 16 |
           static_cast<std::uint32_t>(digest[at + 2]) << 8 | digest[at + 3];
  };
  // Three sub-authorities of the hash name the account's own domain, as a machine's do; the
  // relative id is above 1000, where an ordinary account's is.
  const std::string sid = "S-1-5-21-" + std::to_string(part(0)) + "-" + std::to_string(part(4)) + "-" +
                          std::to_string(part(8)) + "-" + std::to_string(1000 + part(12) % 1000000000u);
  return qv::machine::User{name, domain, qv::text::FromUtf8(sid), 1, {}};
}

void UseJobUser(qv::machine::Machine& machine, std::string_view user) {
  qv::kernel::SetProcessUser(JobAccount(machine, user));
}

}  // namespace qv::host
