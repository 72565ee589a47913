#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/bidi_settings_helper.h"
#include "support/tarvel_exception.h"

namespace {

using qv::device::CTarvelBidiSettingsHelper;
using qv::device::RequestNode;
using Bytes = std::vector<BYTE>;

struct StoreCase {
  const char* name;
  const char16_t* key;
  BYTE type;
  Bytes data;
  BYTE valueType;  // 255: none
  Bytes value;
};

Bytes Utf16(std::u16string_view text) {
  Bytes out;
  for (char16_t c : text) {
    out.push_back(static_cast<BYTE>(c));
    out.push_back(static_cast<BYTE>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

TEST(StoreValue, DecodesTheDeviceAnswers) {
  const StoreCase cases[] = {
      {"prefix 01 15, printable", u"SERIAL_NUMBER", 5, {1, 0x15, 'S', 'N', '1'}, 1, Utf16(u"SN1")},
      {"prefix 01 0B, printable", u"SERIAL_NUMBER", 0, {1, 0x0B, 'A'}, 1, Utf16(u"A")},
      {"prefix 01 15, not printable", u"SERIAL_NUMBER", 5, {1, 0x15, 'S', 1, '1'}, 3, {1, 0x15, 'S', 1, '1'}},
      {"prefix 02 4E, UTF-16", u"SERIAL_NUMBER", 4, {2, 0x4E, 'Q', 0, 'V', 0, '!', 0}, 1, Utf16(u"QV")},
      {"prefix FD E8", u"SERIAL_NUMBER", 4, {0xFD, 0xE8, 'x', 'y'}, 1, Utf16(u"xy")},
      {"plain text with a terminator", u"SERIAL_NUMBER", 0, {'a', 'b', 0}, 1, Utf16(u"ab")},
      {"one byte", u"SERIAL_NUMBER", 0, {'Z'}, 1, Utf16(u"Z")},
      {"one byte not printable", u"SERIAL_NUMBER", 0, {7}, 3, {7}},
      {"empty", u"SERIAL_NUMBER", 0, {}, 1, Utf16(u"")},
      {"number", u"BrambleDVC", 1, {1, 2, 3, 4}, 4, {1, 2, 3, 4}},
      {"number of 2 bytes is ignored", u"BrambleDVC", 2, {1, 2}, 255, {}},
      {"device ID gets a zero", u"DEVICE_ID", 5, {'M', 'F', 'G'}, 3, {'M', 'F', 'G', 0}},
      {"unknown type", u"BrambleDVC", 9, {1, 2, 3, 4}, 255, {}},
  };
  CTarvelBidiSettingsHelper helper;
  for (const auto& c : cases) {
    RequestNode node;
    node.key.Assign(c.key);
    const BYTE none = 0;
    helper.StoreValue(c.data.empty() ? &none : c.data.data(), static_cast<DWORD>(c.data.size()), c.type, &node);
    EXPECT_EQ(node.valueType, c.valueType) << c.name;
    ASSERT_EQ(node.valueLength, c.value.size()) << c.name;
    if (!c.value.empty()) {
      EXPECT_EQ(Bytes(node.value.get(), node.value.get() + node.valueLength), c.value) << c.name;
    }
  }
}

TEST(StoreValue, MissingNodeOrDataIsInvalidData) {
  CTarvelBidiSettingsHelper helper;
  RequestNode node;
  const BYTE data[1] = {'a'};
  try {
    helper.StoreValue(nullptr, 1, 0, &node);
    FAIL();
  } catch (const CTarvelException& e) {
    EXPECT_EQ(e.GetCode(), 13u);
  }
  EXPECT_THROW(helper.StoreValue(data, 1, 0, nullptr), CTarvelException);
}

TEST(ObjectIds, DottedTextOfTheTableRows) {
  CTarvelBidiSettingsHelper helper;
  const BYTE mib[] = {1, 3, 6, 1, 2, 1, 43, 5, 1, 1, 10, 1};
  EXPECT_EQ(helper.FormatObjectId(mib, 12), u"1.3.6.1.2.1.43.5.1.1.10.1");
  // Before Initialize no row is looked at.
  EXPECT_EQ(helper.GetObjectIdText(CTarvelString("prtConsoleLocalization")), std::nullopt);
  EXPECT_THROW(helper.GetObjectIdText(CTarvelString("")), CTarvelException);
}

TEST(IsPrintableBytes, OnlyTheLastByteMayBeZero) {
  CTarvelBidiSettingsHelper helper;
  const BYTE good[] = {'a', ' ', '~', 0};
  const BYTE inner[] = {'a', 0, 'b'};
  const BYTE high[] = {'a', 0x7F};
  EXPECT_TRUE(helper.IsPrintableBytes(good, 4));
  EXPECT_FALSE(helper.IsPrintableBytes(inner, 3));
  EXPECT_FALSE(helper.IsPrintableBytes(high, 2));
  EXPECT_THROW(helper.IsPrintableBytes(nullptr, 0), CTarvelException);
}

TEST(Keys, AnEmptyKeyEmptiesTheSlots) {
  CTarvelBidiSettingsHelper helper;
  helper.AddKey(CTarvelString("A"));
  helper.AddKey(CTarvelString("B"));
  EXPECT_EQ(helper.GetKey(1).WideText(), u"B");
  EXPECT_TRUE(helper.GetKey(2).WideText().empty());
  helper.AddKey(CTarvelString(""));
  EXPECT_TRUE(helper.GetKey(0).WideText().empty());
  // The slots are fixed: the 116th key is refused instead of written past them.
  for (int i = 0; i < 115; ++i) helper.AddKey(CTarvelString("K"));
  EXPECT_THROW(helper.AddKey(CTarvelString("K")), CTarvelException);
}

}  // namespace
