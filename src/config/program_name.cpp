#include "config/program_name.h"

#include "devmode/text_copy.h"
#include "platform/text/codepage.h"

namespace qv::config {
namespace {

// The length without an incomplete character at the end: the lead byte of the last sequence
// announces more continuation bytes than follow it.
std::size_t WithoutCutCharacter(const char* text, std::size_t length) {
  std::size_t lead = length;
  std::size_t continuation = 0;
  while (lead > 0 && continuation < 3 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
    --lead;
    ++continuation;
  }
  if (lead == 0) return length;
  const auto first = static_cast<unsigned char>(text[lead - 1]);
  const std::size_t needed = first >= 0xF0 && first <= 0xF4   ? 3
                             : first >= 0xE0 && first <= 0xEF ? 2
                             : first >= 0xC2 && first <= 0xDF ? 1
                                                              : 0;
  return needed > continuation ? lead - 1 : length;
}

}  // namespace

std::u16string ProgramFileName(const OEMDevMode& dm) {
  const std::size_t length =
      WithoutCutCharacter(dm.appFileName, qv::devmode::BoundedLength(dm.appFileName, sizeof dm.appFileName));
  if (length == 0) return {};
  WCHAR wide[sizeof dm.appFileName] = {};
  const int units = MultiByteToWideChar(CP_UTF8, 0, dm.appFileName, static_cast<int>(length), wide,
                                        static_cast<int>(std::size(wide)));
  return units > 0 ? std::u16string(wide, static_cast<std::size_t>(units)) : std::u16string();
}

}  // namespace qv::config
