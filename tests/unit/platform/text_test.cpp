/*
 * Converts text between code pages and UTF-16 in both directions and checks the results, the
 * reported lengths and the error codes. The two table-driven suites first ask for the needed count
 * with no buffer, then convert into a buffer of exactly that size with marked spare room behind
 * it. Separate tests cover short buffers, refused arguments, agreement with iconv and the
 * machine's ANSI code page. The last group exercises the bounded copy, search, comparison and case
 * functions for wide text.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/text/codepage.h"
#include "platform/text/wide.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "support/temp_machine.h"

namespace {

using qv::testing::MachineTest;

// One conversion to UTF-16: the source bytes and length as passed, what comes out.
struct ToWideCase {
  const char* what;
  UINT codePage;
  DWORD flags;
  std::string bytes;
  int length;  // -1 or an explicit count
  std::u16string expected;  // includes the terminator when length is -1
};

// A row with length -1 counts the terminator, so its expected string is built with an explicit
// size: five characters and the null make 6. Rows with an explicit length get exactly what the
// bytes produce, for example four UTF-8 bytes giving the two units of a surrogate pair. The
// literal for 932 mixed with ASCII is split before B because a hex escape would otherwise swallow
// it as another digit.
const ToWideCase kToWide[] = {
    {"utf8 with terminator", CP_UTF8, 0, "h\xC3\xA9llo", -1, std::u16string(u"h\u00E9llo\0", 6)},
    {"utf8 explicit length adds no terminator", CP_UTF8, 0, "h\xC3\xA9llo", 6, u"h\u00E9llo"},
    {"utf8 four-byte sequence becomes a surrogate pair", CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, u"\U0001F600"},
    {"utf8 ill-formed bytes become U+FFFD", CP_UTF8, 0, "a\xC3(\xFF", 4, u"a\uFFFD(\uFFFD"},
    {"utf8 overlong form is ill-formed", CP_UTF8, 0, "\xC0\xAF", 2, u"\uFFFD\uFFFD"},
    {"1252 euro and umlaut", 1252, 0, "\x80\xE4", 2, u"\u20AC\u00E4"},
    {"1252 holes stand for C1 controls, even strictly", 1252, MB_ERR_INVALID_CHARS, "\x81\x8D", 2, u"\u0081\u008D"},
    {"932 kanji", 932, 0, "\x93\xFA\x96\x7B", 4, u"\u65E5\u672C"},
    {"932 half-width katakana is one byte", 932, 0, "\xB1\xB2", 2, u"\uFF71\uFF72"},
    {"932 mixed with ASCII", 932, 0, "A\x93\xFA" "B", 4, u"A\u65E5B"},
    {"936 simplified Chinese", 936, 0, "\xD6\xD0", 2, u"\u4E2D"},
    {"latin-1 by its number", 28591, 0, "\xE9", 1, u"\u00E9"},
};

// GoogleTest finds PrintTo by argument-dependent lookup and uses it to show a failing parameter by
// its description.
void PrintTo(const ToWideCase& c, std::ostream* os) { *os << c.what; }

class ToWide : public ::testing::TestWithParam<ToWideCase> {};

TEST_P(ToWide, ConvertsAndAnswersTheNeededCount) {
  const auto& c = GetParam();
  // An output size of 0 asks only for the count; the second call then gets exactly that much room,
  // so a count that is too small or too large shows up.
  int needed = MultiByteToWideChar(c.codePage, c.flags, c.bytes.data(), c.length, nullptr, 0);
  ASSERT_EQ(needed, static_cast<int>(c.expected.size()));
  // The four spare units keep the reads below in bounds and hold a marker that an overrun would
  // overwrite.
  std::vector<WCHAR> out(c.expected.size() + 4, u'#');
  EXPECT_EQ(MultiByteToWideChar(c.codePage, c.flags, c.bytes.data(), c.length, out.data(), needed), needed);
  EXPECT_EQ(std::u16string(out.data(), static_cast<std::size_t>(needed)), c.expected);
  EXPECT_EQ(out[static_cast<std::size_t>(needed)], u'#');  // nothing written past the count
}

INSTANTIATE_TEST_SUITE_P(CodePages, ToWide, ::testing::ValuesIn(kToWide),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

struct ToMultiByteCase {
  const char* what;
  UINT codePage;
  std::u16string text;
  int length;
  std::string expected;
  // TRUE when at least one character had to be replaced by the default character.
  BOOL usedDefault;
};

// The second row shows the mix: U+0100 has no place in 1252 and becomes '?', while the euro sign
// maps to 0x80, so one replacement is enough to set the flag. In the first row the literal is
// split after \xDF so that the following e is not read as a hex digit.
const ToMultiByteCase kToMultiByte[] = {
    {"1252 with terminator", 1252, u"Gr\u00FC\u00DFe", -1, std::string("Gr\xFC\xDF" "e\0", 6), FALSE},
    {"1252 unmappable becomes '?'", 1252, u"A\u0100\u20AC", 3, "A?\x80", TRUE},
    {"no best fit: a full-width quote is not a quote", 1252, u"\uFF02x", 2, "?x", TRUE},
    {"a surrogate pair is one default character", 1252, u"\U0001F600", 2, "?", TRUE},
    {"932 kanji and half-width katakana", 932, u"\u65E5\u672C\uFF71", 3, "\x93\xFA\x96\x7B\xB1", FALSE},
    {"932 lacks the euro sign", 932, u"\u20AC", 1, "?", TRUE},
};

void PrintTo(const ToMultiByteCase& c, std::ostream* os) { *os << c.what; }

class ToMultiByte : public ::testing::TestWithParam<ToMultiByteCase> {};

TEST_P(ToMultiByte, ConvertsAndReportsTheDefaultCharacter) {
  const auto& c = GetParam();
  // 7 is neither TRUE nor FALSE, so a flag that the call leaves unset cannot pass for an answer.
  // It is set again before the second call for the same reason.
  BOOL used = 7;
  int needed = WideCharToMultiByte(c.codePage, 0, c.text.c_str(), c.length, nullptr, 0, nullptr, &used);
  ASSERT_EQ(needed, static_cast<int>(c.expected.size()));
  std::string out(c.expected.size() + 2, '#');
  used = 7;
  EXPECT_EQ(WideCharToMultiByte(c.codePage, 0, c.text.c_str(), c.length, out.data(), needed, nullptr, &used), needed);
  EXPECT_EQ(out.substr(0, static_cast<std::size_t>(needed)), c.expected);
  EXPECT_EQ(out[static_cast<std::size_t>(needed)], '#');
  EXPECT_EQ(used, c.usedDefault);
}

INSTANTIATE_TEST_SUITE_P(CodePages, ToMultiByte, ::testing::ValuesIn(kToMultiByte),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(CodePage, ShortBufferFailsWithInsufficientBuffer) {
  WCHAR wide[3];
  SetLastError(0);
  // With length -1 the terminator counts as well, so "abcd" needs 5 units and 3 are too few.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcd", -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  char narrow[4];
  // Each U+00E9 takes two bytes in UTF-8, so the pair needs 4: a size of 3 fails and 4 fits
  // exactly. No terminator is added because the source length is explicit.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9\u00E9", 2, narrow, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9\u00E9", 2, narrow, 4, nullptr, nullptr), 4);
}

TEST(CodePage, RefusesBadArgumentsWithThePlatformsErrors) {
  BOOL used = FALSE;
  WCHAR wide[8];
  char narrow[8];
  // Each call is stored as a function and runs only in the loop below, after the last error has
  // been cleared. The lambdas capture the buffers by reference, so those must outlive the table.
  struct Case {
    const char* what;
    std::function<int()> call;
    DWORD error;
  };
  const Case cases[] = {
      {"strict utf8", [&] { return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC3(", 3, wide, 8); },
       ERROR_NO_UNICODE_TRANSLATION},
      {"strict 932 with a lone lead byte", [&] { return MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, "a\x93", 2, wide, 8); },
       ERROR_NO_UNICODE_TRANSLATION},
      {"strict lone surrogate",
       [&] { return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"\xD800", 1, narrow, 8, nullptr, nullptr); },
       ERROR_NO_UNICODE_TRANSLATION},
      {"utf8 with used-default", [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 8, nullptr, &used); },
       ERROR_INVALID_PARAMETER},
      {"utf8 with default char", [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 8, "?", nullptr); },
       ERROR_INVALID_PARAMETER},
      {"utf8 with best-fit flag",
       [&] { return WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, u"a", 1, narrow, 8, nullptr, nullptr); },
       ERROR_INVALID_FLAGS},
      {"unknown code page", [&] { return MultiByteToWideChar(12345, 0, "a", 1, wide, 8); }, ERROR_INVALID_PARAMETER},
      {"unknown code page back", [&] { return WideCharToMultiByte(12345, 0, u"a", 1, narrow, 8, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"zero source length", [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", 0, wide, 8); }, ERROR_INVALID_PARAMETER},
      {"null source", [&] { return MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, wide, 8); }, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so an error left by the previous one cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(CodePage, CallerDefaultCharacterReplacesUnmappableText) {
  char out[8] = {};
  BOOL used = FALSE;
  // U+0100 does not exist in 1252, so the caller's '*' takes the place of the usual '?', and the
  // flag is still set.
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"a\u0100b", 3, out, 8, "*", &used), 3);
  EXPECT_STREQ(out, "a*b");
  EXPECT_TRUE(used);
}

// Code page 1252 is converted without iconv; it must give what iconv's CP1252 gives (through
// the same rules: a byte iconv refuses stands for the C1 control of its value, a character it
// refuses is the default character) for every byte and every UTF-16 unit.
TEST(CodePage, Cp1252AgreesWithIconvForEveryByteAndEveryUnit) {
  // The byte order is named in the encoding, so iconv writes no byte order mark that would end up
  // in the compared output.
  iconv_t toWide = iconv_open("UTF-16LE", "CP1252");
  iconv_t fromWide = iconv_open("CP1252", "UTF-16LE");
  // iconv_open reports failure as -1 cast to iconv_t, not as null.
  ASSERT_NE(toWide, reinterpret_cast<iconv_t>(-1));
  ASSERT_NE(fromWide, reinterpret_cast<iconv_t>(-1));
  for (int byte = 0; byte < 256; ++byte) {
    // iconv advances the pointers and lowers the counts it is given, so all of them are set up
    // afresh for each byte.
    char in = static_cast<char>(byte);
    char* inAt = &in;
    std::size_t inLeft = 1;
    unsigned char out[4] = {};
    char* outAt = reinterpret_cast<char*>(out);
    std::size_t outLeft = sizeof out;
    const bool refused = iconv(toWide, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1);
    // UTF-16LE puts the low byte first: 0x80 comes out as AC 20 and is joined to 0x20AC.
    const char16_t expected = refused ? static_cast<char16_t>(byte) : static_cast<char16_t>(out[0] | out[1] << 8);
    WCHAR got = 0;
    ASSERT_EQ(MultiByteToWideChar(1252, 0, &in, 1, &got, 1), 1) << byte;
    EXPECT_EQ(got, expected) << "byte " << byte;
  }
  for (int unit = 0; unit < 0x10000; ++unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;  // below, in pairs and alone
    // The unit is split low byte first to match UTF-16LE, whatever the byte order of the host.
    unsigned char in[2] = {static_cast<unsigned char>(unit & 0xFF), static_cast<unsigned char>(unit >> 8)};
    char* inAt = reinterpret_cast<char*>(in);
    std::size_t inLeft = 2;
    char out[4] = {};
    char* outAt = out;
    std::size_t outLeft = sizeof out;
    const bool refused = iconv(fromWide, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1);
    // Null arguments return the descriptor to its initial state, so a refused unit cannot
    // influence the next one.
    iconv(fromWide, nullptr, nullptr, nullptr, nullptr);
    const WCHAR wide = static_cast<WCHAR>(unit);
    char got[2] = {};
    BOOL used = FALSE;
    ASSERT_EQ(WideCharToMultiByte(1252, 0, &wide, 1, got, 2, "*", &used), 1) << unit;
    // '*' is passed as the default character, so a replaced unit shows as '*' and must set the
    // flag; a converted one must leave it FALSE.
    EXPECT_EQ(got[0], refused ? '*' : out[0]) << "unit " << unit;
    EXPECT_EQ(used, refused ? TRUE : FALSE) << "unit " << unit;
  }
  iconv_close(toWide);
  iconv_close(fromWide);
  // Surrogates as the iconv path of another single-byte code page takes them: a pair is one
  // default character, a lone one (also at the end) one each.
  const std::u16string text = {u'a', 0xD83D, 0xDE00, u'b', 0xD800, u'c', 0xDC00, 0xD83D};
  // The eight units give seven bytes: a, one '?' for the pair, b, '?' for the lone high surrogate,
  // c, '?' for the lone low one and '?' for the high one at the end. Running both pages holds the
  // 1252 path and the iconv path to the same rule.
  for (UINT codePage : {1252u, 1250u}) {
    char out[16] = {};
    BOOL used = FALSE;
    ASSERT_EQ(WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out, 16, nullptr, &used), 7)
        << codePage;
    EXPECT_EQ(std::string(out, 7), "a?b?c??") << codePage;
    EXPECT_TRUE(used);
  }
}

TEST(CodePage, DoubleByteLeadBytes) {
  // 0x93 begins a two-byte character in 932, but in the single-byte page 1252 the same value is a
  // whole character.
  EXPECT_TRUE(IsDBCSLeadByteEx(932, 0x93));
  EXPECT_FALSE(IsDBCSLeadByteEx(932, 0xB1));  // half-width katakana stands alone
  EXPECT_FALSE(IsDBCSLeadByteEx(1252, 0x93));
}

TEST_F(MachineTest, AnsiCodePageIsTheMachinesSetting) {
  EXPECT_EQ(GetACP(), 1252u);
  machine_->SetAnsiCodePage(932);
  EXPECT_EQ(GetACP(), 932u);
  WCHAR out[3] = {};
  // CP_ACP is resolved through the current setting, so these bytes are now read as 932. Only two
  // units are written, without a terminator; the zeroed third element ends the string for the
  // comparison below.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x93\xFA\x96\x7B", 4, out, 3), 2);
  EXPECT_EQ(std::u16string(out), u"\u65E5\u672C");
}

TEST(WideText, BoundedCopiesAlwaysTerminateAndSayWhetherTheyFit) {
  // Room for five characters and the terminator: "hello" fits exactly, and "hello!" is cut to the
  // same text and reported as not fitting.
  WCHAR buf[6];
  EXPECT_TRUE(qv::text::CopyBounded(buf, 6, u"hello"));
  EXPECT_EQ(std::u16string(buf), u"hello");
  EXPECT_FALSE(qv::text::CopyBounded(buf, 6, u"hello!"));
  EXPECT_EQ(std::u16string(buf), u"hello");
  // A null source counts as empty text and succeeds.
  EXPECT_TRUE(qv::text::CopyBounded(buf, 6, static_cast<const WCHAR*>(nullptr)));
  EXPECT_EQ(buf[0], 0);

  EXPECT_TRUE(qv::text::CopyBounded(buf, 6, u"ab"));
  EXPECT_TRUE(qv::text::AppendBounded(buf, 6, u"cd"));
  // After "abcd" only one character still fits before the terminator, so "e" is appended and the
  // result is FALSE.
  EXPECT_FALSE(qv::text::AppendBounded(buf, 6, u"efg"));
  EXPECT_EQ(std::u16string(buf), u"abcde");

  char narrow[4];
  EXPECT_FALSE(qv::text::CopyBounded(narrow, 4, "abcd"));
  EXPECT_STREQ(narrow, "abc");

  WCHAR small[4];
  // The count includes the terminator, so 4 leaves three characters; the return value is the
  // destination itself.
  EXPECT_EQ(lstrcpynW(small, u"abcdef", 4), small);
  EXPECT_EQ(std::u16string(small), u"abc");
  EXPECT_EQ(lstrlenW(small), 3);
  EXPECT_EQ(lstrlenW(nullptr), 0);
}

TEST(WideText, SearchAndComparison) {
  const WCHAR* text = u"QVCST130.DLL;winprint.dll";
  // "DLL" starts at offset 9, and the text after the semicolon at 13. The exact search must not
  // find the upper-case spelling there; only the case-blind one does.
  EXPECT_EQ(qv::text::Find(text, u"DLL"), text + 9);
  EXPECT_EQ(qv::text::Find(text, u"WINPRINT"), nullptr);
  EXPECT_EQ(qv::text::FindNoCase(text, u"WINPRINT"), text + 13);
  // An empty search text matches at the very start.
  EXPECT_EQ(qv::text::Find(text, u""), text);

  EXPECT_LT(lstrcmpW(u"ABC", u"abc"), 0);
  EXPECT_EQ(lstrcmpiW(u"Stra\u00DFe", u"STRA\u00DFE"), 0);
  EXPECT_EQ(lstrcmpiW(u"\u00E9t\u00E9", u"\u00C9T\u00C9"), 0);
  EXPECT_LT(lstrcmpiW(u"abc", u"ABCD"), 0);
  EXPECT_EQ(CompareStringW(0x0409, NORM_IGNORECASE, u"Spoolsv.exe", -1, u"SPOOLSV.EXE", -1), CSTR_EQUAL);
  EXPECT_EQ(CompareStringW(0x0409, 0, u"Spoolsv.exe", -1, u"SPOOLSV.EXE", -1), CSTR_GREATER_THAN);
  // The explicit length 2 limits the first text to "ab", so the X takes no part, while -1 reads
  // the second up to its terminator.
  EXPECT_EQ(CompareStringW(0x0409, 0, u"abX", 2, u"ab", -1), CSTR_EQUAL);
}

TEST(WideText, CaseConversionInPlace) {
  WCHAR text[] = u"winprint.dll \u00E9\u0436";
  EXPECT_EQ(CharUpperW(text), text);
  EXPECT_EQ(std::u16string(text), u"WINPRINT.DLL \u00C9\u0416");
  // Only the first three characters are lowered, and the return value is the number processed.
  EXPECT_EQ(CharLowerBuffW(text, 3), 3u);
  EXPECT_EQ(std::u16string(text), u"winPRINT.DLL \u00C9\u0416");
  // A single character travels in the pointer's low word.
  auto one = CharUpperW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(u'q')));
  // The converted character comes back in the same form, as a value in the pointer and not as an
  // address.
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(one), static_cast<ULONG_PTR>(u'Q'));
}

}  // namespace
