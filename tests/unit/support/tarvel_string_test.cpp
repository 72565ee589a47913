#include "support/tarvel_string.h"

#include <gtest/gtest.h>

#include "platform/win/errors.h"
#include "support/tarvel_exception.h"
#include "support/temp_machine.h"

namespace {

using qv::testing::MachineTest;

DWORD CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CTarvelException& e) {
    return e.GetCode();
  }
  return 0;
}

TEST_F(MachineTest, BothFormsAreKeptInStepFromEitherSide) {
  machine_->SetAnsiCodePage(1252);
  CTarvelString fromNarrow("Caf\xE9");
  EXPECT_EQ(fromNarrow.WideText(), u"Caf\u00E9");
  CTarvelString fromWide(u"Caf\u00E9");
  EXPECT_EQ(fromWide.NarrowText(), "Caf\xE9");
  EXPECT_TRUE(fromNarrow.Equals(fromWide));
  EXPECT_EQ(fromWide.Length(), 4u);

  CTarvelString path("C:");
  path.AppendBackslash();
  path.Append(u"Temp");
  path.Append(CTarvelString(CTarvelString::kBackslash));
  EXPECT_STREQ(path.Narrow(), "C:\\Temp\\");
  EXPECT_EQ(path.WideText(), u"C:\\Temp\\");
  EXPECT_EQ(path.CharAt(2), u'\\');
  EXPECT_EQ(CTarvelString::Concat(path, "x.log").WideText(), u"C:\\Temp\\x.log");
  CTarvelString empty("");
  EXPECT_EQ(empty.Length(), 0u);
  EXPECT_TRUE(empty.WideText().empty());
}

TEST_F(MachineTest, ConversionFailuresRaiseTheirCodes) {
  // Code page 932: a double-byte character gives fewer units than bytes.
  machine_->SetAnsiCodePage(932);
  EXPECT_EQ(CodeOf([] { CTarvelString s("a\x82\xA0"); }), ERROR_INVALID_DATA);
  EXPECT_EQ(CodeOf([] { CTarvelString s("plain"); }), 0u);
  EXPECT_EQ(CodeOf([] { CTarvelString("abc").FindNarrow(nullptr, 0); }), ERROR_INVALID_DATA);
  EXPECT_EQ(CodeOf([] { CTarvelString("abc").CharAt(4); }), ERROR_INVALID_DATA);
  // UTF-8: a wide character that needs three bytes overflows the 2-per-unit buffer.
  machine_->SetAnsiCodePage(65001);
  EXPECT_EQ(CodeOf([] { CTarvelString s(u"\u3042"); }), ERROR_INSUFFICIENT_BUFFER);
  // The conversion's own error passes through: UTF-8 takes no MB_PRECOMPOSED.
  EXPECT_EQ(CodeOf([] { CTarvelString s("abc"); }), ERROR_INVALID_FLAGS);
}

TEST_F(MachineTest, LengthIsUnknownWhenTheFormsDiffer) {
  machine_->SetAnsiCodePage(65001);
  CTarvelString s(u"\u00E9t\u00E9");  // 3 units, 5 bytes
  EXPECT_EQ(s.NarrowText(), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(s.Length(), CTarvelString::npos);
}

TEST_F(MachineTest, ComparisonsOnBothFormsWithAndWithoutCase) {
  EXPECT_TRUE(CTarvelCiString("ABC").Equals(CTarvelCiString("abc")));
  EXPECT_FALSE(CTarvelString("ABC").Equals(CTarvelString("abc")));
  EXPECT_TRUE(CTarvelString("ab").LessThan(CTarvelString("abc")));  // a proper prefix first
  EXPECT_TRUE(CTarvelString("abc").GreaterThan(CTarvelString("ab")));
  EXPECT_TRUE(CTarvelString("B").LessThan(CTarvelString("a")));
  EXPECT_FALSE(CTarvelCiString("B").LessThan(CTarvelCiString("a")));
  EXPECT_TRUE(CTarvelCiString("a").LessThan(CTarvelCiString("B")));
  EXPECT_FALSE(CTarvelString("abc").LessThan(CTarvelString("abc")));
  EXPECT_TRUE(CTarvelString("\x7F").LessThan(CTarvelString("\xE9")));  // unsigned codes
  CTarvelString copy(CTarvelCiString("Mixed"));
  EXPECT_STREQ(copy.Narrow(), "Mixed");
}

TEST_F(MachineTest, SearchesForwardsAndBackwards) {
  struct Case {
    const char* text;
    const char* part;
    DWORD start;
    bool backwards;
    bool ignoreCase;
    DWORD expected;
  };
  constexpr DWORD npos = CTarvelString::npos;
  const Case cases[] = {
      {"abcb", "b", 0, false, false, 1},
      {"abcb", "b", 2, false, false, 3},
      {"abcb", "b", 3, true, false, 3},
      {"abcb", "b", 2, true, false, 1},
      {"abcb", "B", 0, false, false, npos},
      {"abcb", "B", 0, false, true, 1},
      {"abcb", "BC", npos, true, true, 1},
      {"abcb", "", 2, false, false, 2},  // an empty pattern is found at the start position
      {"abcb", "", 2, true, false, 2},
      {"abcb", "abcbx", 0, false, false, npos},
      {"abcb", "b", 9, false, false, npos},
      {"ab", "a", 0, true, false, 0},
  };
  for (const Case& c : cases) {
    const CTarvelString plain(c.text);
    const CTarvelCiString folded(c.text);
    const CTarvelString& s = c.ignoreCase ? static_cast<const CTarvelString&>(folded) : plain;
    const CTarvelString part(c.part);
    const DWORD narrow = c.backwards ? s.FindLastNarrow(c.part, c.start) : s.FindNarrow(c.part, c.start);
    const DWORD wide = c.backwards ? s.FindLastWide(part.Wide(), c.start) : s.FindWide(part.Wide(), c.start);
    const DWORD both = c.backwards ? s.FindLast(part, c.start) : s.Find(part, c.start);
    EXPECT_EQ(narrow, c.expected) << c.text << " / " << c.part << " from " << c.start;
    EXPECT_EQ(wide, c.expected) << c.text << " / " << c.part << " from " << c.start;
    EXPECT_EQ(both, c.expected) << c.text << " / " << c.part << " from " << c.start;
  }
}

}  // namespace
