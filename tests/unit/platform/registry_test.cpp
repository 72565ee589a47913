#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/machine.h"
#include "support/bytes.h"
#include "support/temp_machine.h"

namespace {

using qv::machine::Hive;
using qv::testing::InAnotherProcess;
using qv::testing::MachineTest;
using qv::testing::TempMachine;
using Bytes = std::vector<BYTE>;

constexpr LONG kOk = ERROR_SUCCESS;

// An open key, closed at the end of the scope.
class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() { Close(); }
  PHKEY Out() {
    Close();
    return &h_;
  }
  operator HKEY() const { return h_; }
  void Close() {
    if (h_) RegCloseKey(h_);
    h_ = nullptr;
  }

 private:
  HKEY h_ = nullptr;
};

Bytes Utf16(std::u16string_view s, bool terminate = true) {
  Bytes out;
  for (char16_t c : s) {
    out.push_back(static_cast<BYTE>(c));
    out.push_back(static_cast<BYTE>(c >> 8));
  }
  if (terminate) out.insert(out.end(), {0, 0});
  return out;
}

std::string_view AsText(const Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

class RegistryTest : public MachineTest {
 protected:
  // Creates (or opens) HKLM\SOFTWARE\Quenvalle\<path> with all access.
  LONG Create(Key& key, std::u16string_view path, DWORD options = REG_OPTION_NON_VOLATILE, DWORD* disposition = nullptr,
              REGSAM access = KEY_ALL_ACCESS) {
    std::u16string full = u"SOFTWARE\\Quenvalle\\" + std::u16string(path);
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, full.c_str(), 0, nullptr, options, access, nullptr, key.Out(),
                           disposition);
  }
  LONG SetDword(HKEY key, const WCHAR* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
};

struct TypeCase {
  const char* label;
  DWORD type;
  Bytes data;
};

// Every type keeps its bytes exactly, and the query is the platform's two-call dance.
TEST_F(RegistryTest, EveryValueTypeRoundTripsThroughTheSizedQuery) {
  const TypeCase cases[] = {
      {"none", REG_NONE, {}},
      {"string", REG_SZ, Utf16(u"C:\\Program Files\\Quenvalle")},
      {"string without terminator", REG_SZ, Utf16(u"abc", false)},
      {"expand string", REG_EXPAND_SZ, Utf16(u"%SystemRoot%\\System32")},
      {"binary", REG_BINARY, {0x00, 0xFF, 0x10, 0x00, 0x7F}},
      {"empty binary", REG_BINARY, {}},
      {"dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
      {"big-endian dword", REG_DWORD_BIG_ENDIAN, {0x12, 0x34, 0x56, 0x78}},
      {"multi string", REG_MULTI_SZ, qv::machine::EncodeMultiString({u"Letter", u"A4"})},
      {"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  Key key;
  ASSERT_EQ(Create(key, u"Types"), kOk);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(RegSetValueExW(key, u"Value", 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())), kOk);
    DWORD type = 0xFFFF, size = 0;
    ASSERT_EQ(RegQueryValueExW(key, u"Value", nullptr, &type, nullptr, &size), kOk);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.data.size());
    if (!c.data.empty()) {
      Bytes shortBuffer(c.data.size() - 1, 0xEE);
      DWORD shortSize = static_cast<DWORD>(shortBuffer.size());
      EXPECT_EQ(RegQueryValueExW(key, u"value", nullptr, nullptr, shortBuffer.data(), &shortSize), ERROR_MORE_DATA);
      EXPECT_EQ(shortSize, c.data.size());
      EXPECT_EQ(shortBuffer, Bytes(c.data.size() - 1, 0xEE)) << "a short buffer is left alone";
    }
    Bytes exact(c.data.size() + 4, 0xEE);
    DWORD exactSize = static_cast<DWORD>(c.data.size());
    ASSERT_EQ(RegQueryValueExW(key, u"VALUE", nullptr, &type, exact.data(), &exactSize), kOk);
    EXPECT_EQ(exactSize, c.data.size());
    EXPECT_BYTES(AsText(c.data), std::span<const BYTE>(exact.data(), exactSize));
    EXPECT_EQ(exact[exactSize], 0xEE) << "nothing is written past the data";
  }
}

TEST_F(RegistryTest, MissingValuesAndTheDefaultValue) {
  Key key;
  ASSERT_EQ(Create(key, u"Defaults"), kOk);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(SetDword(key, nullptr, 7), kOk);
  DWORD value = 0;
  size = sizeof value;
  EXPECT_EQ(RegQueryValueExW(key, u"", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), kOk);
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(RegDeleteValueW(key, u""), kOk);
  EXPECT_EQ(RegDeleteValueW(key, nullptr), ERROR_FILE_NOT_FOUND);
  BYTE data[4];
  EXPECT_EQ(RegQueryValueExW(key, u"x", nullptr, nullptr, data, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, SetupValuesAreReadThroughTheApiAndApiValuesThroughTheSetup) {
  machine_->SetRegistryDword(Hive::CurrentUser, u"Software\\Quenvalle", u"Tracking", 3);
  Key key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\QUENVALLE", 0, KEY_READ, key.Out()), kOk);
  DWORD value = 0, size = sizeof value, type = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"tracking", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), kOk);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(value, 3u);

  ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, u"AtRoot", 1), kOk);
  Key classes;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"QV.Thing", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, classes.Out(),
                            nullptr),
            kOk);
  EXPECT_TRUE(machine_->RegistryKeyExists(Hive::LocalMachine, u"SOFTWARE\\Classes\\QV.Thing"));
  EXPECT_TRUE(machine_->RegistryValueOf(Hive::LocalMachine, u"", u"AtRoot"));
}

TEST_F(RegistryTest, CreateReportsTheDispositionAndOpenFindsOnlyExistingKeys) {
  Key a, b, c;
  DWORD disposition = 0;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quenvalle\\One\\Two", 0, KEY_READ, a.Out()),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(static_cast<HKEY>(a), nullptr);
  ASSERT_EQ(Create(a, u"One\\Two", REG_OPTION_NON_VOLATILE, &disposition), kOk);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ASSERT_EQ(Create(b, u"one\\TWO", REG_OPTION_NON_VOLATILE, &disposition), kOk);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  ASSERT_EQ(Create(c, u"One", REG_OPTION_NON_VOLATILE, &disposition), kOk);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY) << "intermediate keys are made on the way";
  // Two handles to one key see one value.
  ASSERT_EQ(SetDword(a, u"n", 5), kOk);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(b, u"N", nullptr, nullptr, nullptr, &size), kOk);
  Key self;
  ASSERT_EQ(RegOpenKeyExW(a, u"", 0, KEY_READ, self.Out()), kOk);
  EXPECT_EQ(RegQueryValueExW(self, u"n", nullptr, nullptr, nullptr, &size), kOk);
}

// A key name holds at most 255 characters and a value name at most 16,383; longer ones are
// refused with ERROR_INVALID_PARAMETER and nothing is stored.
TEST_F(RegistryTest, NamesLongerThanTheRegistryAllowsAreRefused) {
  const std::u16string longest(255, u'k'), tooLong(256, u'k');
  Key a, b;
  EXPECT_EQ(Create(a, longest), kOk);
  EXPECT_EQ(Create(b, u"Parent\\" + tooLong + u"\\Child"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(static_cast<HKEY>(b), nullptr);
  EXPECT_FALSE(machine_->RegistryKeyExists(Hive::LocalMachine, u"SOFTWARE\\Quenvalle\\Parent"));
  const std::u16string name(16383, u'v'), longName(16384, u'v');
  EXPECT_EQ(SetDword(a, name.c_str(), 1), kOk);
  EXPECT_EQ(SetDword(a, longName.c_str(), 1), ERROR_INVALID_PARAMETER);
  DWORD count = 0;
  ASSERT_EQ(RegQueryInfoKeyW(a, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                             nullptr),
            kOk);
  EXPECT_EQ(count, 1u);
  // The setup API refuses them too.
  EXPECT_THROW(machine_->SetRegistryDword(Hive::LocalMachine, u"SOFTWARE\\" + tooLong, u"x", 1),
               qv::machine::MachineError);
  EXPECT_THROW(machine_->SetRegistryDword(Hive::LocalMachine, u"SOFTWARE", longName, 1), qv::machine::MachineError);
}

TEST_F(RegistryTest, VolatileKeysVanishAtRestartAndOpenHandlesSeeThemDeleted) {
  Key vol, child, lasting;
  DWORD disposition = 0;
  // Keys made on the way take the options too, so the lasting parent comes first.
  ASSERT_EQ(Create(lasting, u"Lasting"), kOk);
  ASSERT_EQ(Create(vol, u"Session", REG_OPTION_VOLATILE, &disposition), kOk);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ASSERT_EQ(SetDword(vol, u"Pid", 42), kOk);
  EXPECT_EQ(Create(child, u"Session\\Lasting"), ERROR_CHILD_MUST_BE_VOLATILE);
  EXPECT_EQ(static_cast<HKEY>(child), nullptr);
  ASSERT_EQ(Create(child, u"Session\\Child", REG_OPTION_VOLATILE), kOk);
  ASSERT_EQ(SetDword(lasting, u"Count", 1), kOk);

  machine_->Restart();

  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(vol, u"Pid", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(SetDword(child, u"x", 1), ERROR_KEY_DELETED);
  EXPECT_EQ(RegQueryValueExW(lasting, u"Count", nullptr, nullptr, nullptr, &size), kOk);
  Key reopened;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quenvalle\\Session", 0, KEY_READ, reopened.Out()),
            ERROR_FILE_NOT_FOUND);
}

enum class Op { Query, Set, DeleteValue, EnumKeys, EnumValues, CreateSubKey, OpenExistingSubKey, DeleteTree };

struct AccessCase {
  REGSAM access;
  Op op;
  LONG expected;
};

LONG RunOp(HKEY key, Op op) {
  DWORD size = 0, value = 1;
  WCHAR name[64];
  DWORD cch = 64;
  Key sub;
  switch (op) {
    case Op::Query: return RegQueryValueExW(key, u"v", nullptr, nullptr, nullptr, &size);
    case Op::Set: return RegSetValueExW(key, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
    case Op::DeleteValue: return RegDeleteValueW(key, u"v");
    case Op::EnumKeys: return RegEnumKeyExW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr);
    case Op::EnumValues: return RegEnumValueW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr);
    case Op::CreateSubKey: return RegCreateKeyExW(key, u"New", 0, nullptr, 0, KEY_READ, nullptr, sub.Out(), nullptr);
    case Op::OpenExistingSubKey:
      return RegCreateKeyExW(key, u"Sub", 0, nullptr, 0, KEY_READ, nullptr, sub.Out(), nullptr);
    case Op::DeleteTree: return RegDeleteTreeW(key, u"Sub");
  }
  return -1;
}

TEST_F(RegistryTest, AccessRightsOfTheHandleAreEnforced) {
  const AccessCase cases[] = {
      {KEY_READ, Op::Query, kOk},
      {KEY_READ, Op::Set, ERROR_ACCESS_DENIED},
      {KEY_READ, Op::DeleteValue, ERROR_ACCESS_DENIED},
      {KEY_READ, Op::EnumKeys, kOk},
      {KEY_READ, Op::EnumValues, kOk},
      {KEY_READ, Op::CreateSubKey, ERROR_ACCESS_DENIED},
      {KEY_READ, Op::OpenExistingSubKey, kOk},
      {KEY_READ, Op::DeleteTree, ERROR_ACCESS_DENIED},
      {KEY_WRITE, Op::Query, ERROR_ACCESS_DENIED},
      {KEY_WRITE, Op::Set, kOk},
      {KEY_WRITE, Op::EnumKeys, ERROR_ACCESS_DENIED},
      {KEY_WRITE, Op::EnumValues, ERROR_ACCESS_DENIED},
      {KEY_WRITE, Op::CreateSubKey, kOk},
      {KEY_SET_VALUE, Op::DeleteValue, kOk},
      {KEY_QUERY_VALUE | KEY_WOW64_64KEY, Op::Query, kOk},
      {GENERIC_READ, Op::Set, ERROR_ACCESS_DENIED},
      {GENERIC_READ, Op::Query, kOk},
      {KEY_ALL_ACCESS, Op::DeleteTree, kOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "access 0x" << std::hex << c.access << " op " << static_cast<int>(c.op));
    Key setup, sub, key;
    ASSERT_EQ(Create(setup, u"Rights"), kOk);
    ASSERT_EQ(Create(sub, u"Rights\\Sub"), kOk);
    ASSERT_EQ(SetDword(setup, u"v", 9), kOk);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quenvalle\\Rights", 0, c.access, key.Out()), kOk);
    EXPECT_EQ(RunOp(key, c.op), c.expected);
    ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quenvalle\\Rights"), kOk);
  }
}

TEST_F(RegistryTest, DeleteKeyRefusesSubkeysAndDeleteTreeRemovesEverything) {
  Key parent, child;
  ASSERT_EQ(Create(parent, u"Tree"), kOk);
  ASSERT_EQ(Create(child, u"Tree\\Leaf\\Deeper"), kOk);
  ASSERT_EQ(SetDword(parent, u"x", 1), kOk);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quenvalle\\Tree"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(parent, u"Leaf"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(parent, u"Leaf\\Deeper"), kOk);
  EXPECT_EQ(RegDeleteKeyW(parent, u"Leaf\\Deeper"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED) << "a hive cannot go";
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);

  ASSERT_EQ(Create(child, u"Tree\\Leaf\\Deeper"), kOk);
  EXPECT_EQ(RegDeleteTreeW(parent, nullptr), kOk) << "the key's contents go, the key stays";
  DWORD subKeys = 9, values = 9;
  ASSERT_EQ(RegQueryInfoKeyW(parent, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            kOk);
  EXPECT_EQ(subKeys, 0u);
  EXPECT_EQ(values, 0u);
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quenvalle\\Tree"), kOk);
  EXPECT_FALSE(machine_->RegistryKeyExists(Hive::LocalMachine, u"SOFTWARE\\Quenvalle\\Tree"));
}

TEST_F(RegistryTest, AHandleWhoseKeyWasDeletedAnswersKeyDeleted) {
  Key doomed;
  ASSERT_EQ(Create(doomed, u"Doomed"), kOk);
  ASSERT_EQ(SetDword(doomed, u"v", 1), kOk);
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quenvalle\\Doomed"), kOk);
  // A key made afterwards may take the deleted key's id; the handle must not find it.
  Key other;
  ASSERT_EQ(Create(other, u"Other"), kOk);
  ASSERT_EQ(SetDword(other, u"v", 1), kOk);

  DWORD size = 0;
  WCHAR name[16];
  DWORD cch = 16;
  Key sub;
  EXPECT_EQ(RegQueryValueExW(doomed, u"v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(SetDword(doomed, u"v", 2), ERROR_KEY_DELETED);
  EXPECT_EQ(RegEnumValueW(doomed, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCreateKeyExW(doomed, u"Sub", 0, nullptr, 0, KEY_READ, nullptr, sub.Out(), nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(RegOpenKeyExW(doomed, u"", 0, KEY_READ, sub.Out()), ERROR_KEY_DELETED);
  EXPECT_FALSE(machine_->RegistryKeyExists(Hive::LocalMachine, u"SOFTWARE\\Quenvalle\\Doomed\\Sub"));
}

TEST_F(RegistryTest, SubkeysEnumerateByNameInSizedBuffers) {
  Key parent, k;
  ASSERT_EQ(Create(parent, u"Enum"), kOk);
  for (auto name : {u"zeta", u"Alpha", u"beta"}) ASSERT_EQ(RegCreateKeyExW(parent, name, 0, nullptr, 0, KEY_READ, nullptr, k.Out(), nullptr), kOk);

  WCHAR name[8];
  DWORD cch = 5;  // "Alpha" needs 6 with its terminator
  EXPECT_EQ(RegEnumKeyExW(parent, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  cch = 6;
  ASSERT_EQ(RegEnumKeyExW(parent, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), kOk);
  EXPECT_EQ(cch, 5u);
  EXPECT_EQ(std::u16string(name), u"Alpha");
  const char16_t* expected[] = {u"Alpha", u"beta", u"zeta"};
  for (DWORD i = 0; i < 3; ++i) {
    ASSERT_EQ(RegEnumKeyW(parent, i, name, 8), kOk);
    EXPECT_EQ(std::u16string(name), expected[i]);
  }
  EXPECT_EQ(RegEnumKeyW(parent, 3, name, 8), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegEnumKeyW(parent, 0, name, 5), ERROR_MORE_DATA);
}

TEST_F(RegistryTest, ValuesEnumerateInTheOrderFirstSetWithSizedNameAndData) {
  Key key;
  ASSERT_EQ(Create(key, u"Values"), kOk);
  ASSERT_EQ(SetDword(key, u"Second", 2), kOk);
  Bytes text = Utf16(u"hello");
  ASSERT_EQ(RegSetValueExW(key, u"First", 0, REG_SZ, text.data(), static_cast<DWORD>(text.size())), kOk);
  ASSERT_EQ(SetDword(key, u"Second", 3), kOk);  // rewriting keeps its place

  WCHAR name[16];
  DWORD cch = 6, type = 0, size = 0;  // "Second" needs 7
  EXPECT_EQ(RegEnumValueW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  cch = 16;
  ASSERT_EQ(RegEnumValueW(key, 0, name, &cch, nullptr, &type, nullptr, &size), kOk);
  EXPECT_EQ(std::u16string(name), u"Second");
  EXPECT_EQ(cch, 6u);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(size, 4u);

  Bytes data(text.size() - 1);
  cch = 16;
  size = static_cast<DWORD>(data.size());
  EXPECT_EQ(RegEnumValueW(key, 1, name, &cch, nullptr, &type, data.data(), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, text.size());
  data.resize(text.size());
  cch = 16;
  ASSERT_EQ(RegEnumValueW(key, 1, name, &cch, nullptr, &type, data.data(), &size), kOk);
  EXPECT_EQ(std::u16string(name), u"First");
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(data, text);
  cch = 16;
  EXPECT_EQ(RegEnumValueW(key, 2, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, QueryInfoKeyCountsAndMeasures) {
  Key key, sub;
  WCHAR cls[] = u"Settings";
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Info", 0, cls, 0, KEY_ALL_ACCESS, nullptr, key.Out(),
                            nullptr),
            kOk);
  ASSERT_EQ(RegCreateKeyExW(key, u"LongerName", 0, nullptr, 0, KEY_READ, nullptr, sub.Out(), nullptr), kOk);
  ASSERT_EQ(RegCreateKeyExW(key, u"Short", 0, nullptr, 0, KEY_READ, nullptr, sub.Out(), nullptr), kOk);
  Bytes big(300, 1);
  ASSERT_EQ(RegSetValueExW(key, u"Blob", 0, REG_BINARY, big.data(), 300), kOk);
  ASSERT_EQ(SetDword(key, u"ALongValueName", 1), kOk);

  WCHAR classBuf[16];
  DWORD classLen = 16, subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, classBuf, &classLen, nullptr, &subKeys, &maxSub, nullptr, &values, &maxName,
                             &maxData, nullptr, nullptr),
            kOk);
  EXPECT_EQ(std::u16string(classBuf), u"Settings");
  EXPECT_EQ(classLen, 8u);
  EXPECT_EQ(subKeys, 2u);
  EXPECT_EQ(maxSub, 10u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxName, 14u);
  EXPECT_EQ(maxData, 300u);
  classLen = 8;
  EXPECT_EQ(RegQueryInfoKeyW(key, classBuf, &classLen, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_MORE_DATA);
}

struct ConnectCase {
  const char16_t* machine;
  HKEY hive;
  LONG expected;
};

TEST_F(RegistryTest, ConnectRegistryAnswersOnlyForTheLocalComputer) {
  machine_->SetRegistryDword(Hive::LocalMachine, u"SOFTWARE\\Quenvalle", u"Remote", 1);
  const ConnectCase cases[] = {
      {nullptr, HKEY_LOCAL_MACHINE, kOk},
      {u"", HKEY_LOCAL_MACHINE, kOk},
      {u"QVHOST", HKEY_LOCAL_MACHINE, kOk},
      {u"\\\\qvhost", HKEY_LOCAL_MACHINE, kOk},
      {u"\\\\QVHOST", HKEY_USERS, kOk},
      {u"\\\\PRINTSRV01", HKEY_LOCAL_MACHINE, ERROR_BAD_NETPATH},
      {u"QVHOST2", HKEY_LOCAL_MACHINE, ERROR_BAD_NETPATH},
      {nullptr, HKEY_CURRENT_USER, ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machine ? std::string(c.machine, c.machine + std::char_traits<char16_t>::length(c.machine))
                           : std::string("(null)"));
    Key remote;
    ASSERT_EQ(RegConnectRegistryW(c.machine, c.hive, remote.Out()), c.expected);
    if (c.expected != kOk) {
      EXPECT_EQ(static_cast<HKEY>(remote), nullptr);
      continue;
    }
    ASSERT_NE(static_cast<HKEY>(remote), nullptr);
    Key sub;
    EXPECT_EQ(RegOpenKeyExW(remote, c.hive == HKEY_USERS ? u".DEFAULT" : u"SOFTWARE\\Quenvalle", 0, KEY_READ,
                            sub.Out()),
              kOk);
  }
}

TEST_F(RegistryTest, BadHandlesAndAMissingMachineAreRefused) {
  DWORD size = 0;
  Key key;
  ASSERT_EQ(Create(key, u"Closed"), kOk);
  HKEY stale = key;
  key.Close();
  int local = 0;
  for (HKEY bad : {static_cast<HKEY>(nullptr), stale, reinterpret_cast<HKEY>(&local)}) {
    EXPECT_EQ(RegQueryValueExW(bad, u"v", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), kOk);
  EXPECT_EQ(RegQueryValueExW(reinterpret_cast<HKEY>(0x80000002ull), u"missing", nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND)
      << "the 32-bit spelling of a predefined key works too";

  // A handle of one machine means nothing on another, and without a machine nothing answers.
  Key mine;
  ASSERT_EQ(Create(mine, u"Mine"), kOk);
  {
    TempMachine other;
    EXPECT_EQ(RegQueryValueExW(mine, u"v", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(RegQueryValueExW(HKEY_LOCAL_MACHINE, u"v", nullptr, nullptr, nullptr, &size), ERROR_CANTOPEN);
  Key none;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, none.Out()), ERROR_CANTOPEN);
  EXPECT_EQ(RegCloseKey(mine), kOk) << "closing needs no machine";
  qv::machine::UseMachine(machine_.Shared());
}

struct GetValueCase {
  const char* label;
  DWORD type;
  Bytes stored;
  DWORD flags;
  LONG expected;
  Bytes returned;
};

TEST_F(RegistryTest, GetValueRestrictsTypesAndTerminatesStrings) {
  const GetValueCase cases[] = {
      {"dword as dword", REG_DWORD, {1, 0, 0, 0}, RRF_RT_REG_DWORD, kOk, {1, 0, 0, 0}},
      {"dword as string", REG_DWORD, {1, 0, 0, 0}, RRF_RT_REG_SZ, ERROR_UNSUPPORTED_TYPE, {}},
      {"4-byte binary as RRF_RT_DWORD", REG_BINARY, {1, 2, 3, 4}, RRF_RT_DWORD, kOk, {1, 2, 3, 4}},
      {"3-byte binary as RRF_RT_DWORD", REG_BINARY, {1, 2, 3}, RRF_RT_DWORD, ERROR_DATATYPE_MISMATCH, {}},
      {"string without terminator", REG_SZ, Utf16(u"ab", false), RRF_RT_REG_SZ, kOk, Utf16(u"ab")},
      {"string with terminator", REG_SZ, Utf16(u"ab"), RRF_RT_ANY, kOk, Utf16(u"ab")},
      {"multi string without terminators", REG_MULTI_SZ, Utf16(u"a", false), RRF_RT_REG_MULTI_SZ, kOk,
       {'a', 0, 0, 0, 0, 0}},
      {"expand string not expanded", REG_EXPAND_SZ, Utf16(u"%TEMP%"), RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, kOk,
       Utf16(u"%TEMP%")},
      {"expand string asked to expand", REG_EXPAND_SZ, Utf16(u"%TEMP%"), RRF_RT_REG_EXPAND_SZ,
       ERROR_INVALID_PARAMETER, {}},
      {"no type accepted", REG_DWORD, {1, 0, 0, 0}, RRF_NOEXPAND, ERROR_INVALID_PARAMETER, {}},
  };
  Key key;
  ASSERT_EQ(Create(key, u"Get"), kOk);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(RegSetValueExW(key, u"v", 0, c.type, c.stored.data(), static_cast<DWORD>(c.stored.size())), kOk);
    DWORD size = 0, type = 0;
    LONG sized = RegGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quenvalle\\Get", u"v", c.flags, &type, nullptr, &size);
    ASSERT_EQ(sized, c.expected);
    if (c.expected != kOk) continue;
    EXPECT_EQ(size, c.returned.size());
    Bytes out(size);
    ASSERT_EQ(RegGetValueW(key, nullptr, u"v", c.flags, &type, out.data(), &size), kOk);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(out, c.returned);
  }
  DWORD value = 0xFFFFFFFF, size = 2;
  EXPECT_EQ(RegGetValueW(key, nullptr, u"v", RRF_RT_ANY | RRF_ZEROONFAILURE, nullptr, &value, &size), ERROR_MORE_DATA);
  EXPECT_EQ(value, 0xFFFF0000u) << "the given size is zeroed on failure";
}

// Another process writes and deletes through its own connection; what this process read before
// (and may keep in its read cache) gives way at the very next read.
TEST_F(RegistryTest, WritesOfAnotherProcessAreSeenAtTheNextRead) {
  Key key, gone;
  ASSERT_EQ(Create(key, u"Shared"), kOk);
  ASSERT_EQ(Create(gone, u"Shared\\Gone"), kOk);
  ASSERT_EQ(SetDword(key, u"Count", 1), kOk);
  ASSERT_EQ(SetDword(key, u"Doomed", 1), kOk);
  ASSERT_EQ(SetDword(gone, u"Inside", 1), kOk);
  auto read = [](HKEY k, const WCHAR* name, DWORD* value) {
    DWORD size = sizeof *value;
    return RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
  };
  DWORD value = 0;
  for (int i = 0; i < 2; ++i) {  // twice, so that the second read may come from the cache
    ASSERT_EQ(read(key, u"Count", &value), kOk);
    ASSERT_EQ(read(key, u"Doomed", &value), kOk);
    ASSERT_EQ(read(gone, u"Inside", &value), kOk);
    ASSERT_EQ(read(key, u"Later", &value), ERROR_FILE_NOT_FOUND);
  }

  ASSERT_TRUE(InAnotherProcess(machine_.Root(), [] {
    HKEY k = nullptr;
    DWORD two = 2, later = 0xC0FFEE;
    bool ok = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quenvalle\\Shared", 0, KEY_ALL_ACCESS, &k) == kOk &&
              RegSetValueExW(k, u"Count", 0, REG_DWORD, reinterpret_cast<BYTE*>(&two), 4) == kOk &&
              RegSetValueExW(k, u"Later", 0, REG_DWORD, reinterpret_cast<BYTE*>(&later), 4) == kOk &&
              RegDeleteValueW(k, u"Doomed") == kOk && RegDeleteTreeW(k, u"Gone") == kOk;
    RegCloseKey(k);
    return ok;
  }));
  ASSERT_EQ(read(key, u"Count", &value), kOk);
  EXPECT_EQ(value, 2u);
  ASSERT_EQ(read(key, u"Later", &value), kOk);
  EXPECT_EQ(value, 0xC0FFEEu);
  EXPECT_EQ(read(key, u"Doomed", &value), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(read(gone, u"Inside", &value), ERROR_KEY_DELETED);
  Key reopened;
  EXPECT_EQ(RegOpenKeyExW(key, u"Gone", 0, KEY_READ, reopened.Out()), ERROR_FILE_NOT_FOUND);
}

// Enumeration answers the index-th entry at the time of each call, as the platform does, also
// when entries are added, rewritten or deleted between calls, here or by another connection.
TEST_F(RegistryTest, EnumerationByIndexFollowsChangesBetweenCalls) {
  Key key;
  ASSERT_EQ(Create(key, u"Moving"), kOk);
  for (DWORD i = 0; i < 8; ++i) {
    std::u16string name = u"v" + std::u16string(1, static_cast<char16_t>(u'0' + i));
    ASSERT_EQ(SetDword(key, name.c_str(), i), kOk);
  }
  auto at = [&](DWORD index) -> std::u16string {
    WCHAR name[16];
    DWORD cch = 16;
    LONG rc = RegEnumValueW(key, index, name, &cch, nullptr, nullptr, nullptr, nullptr);
    return rc == kOk ? std::u16string(name) : rc == ERROR_NO_MORE_ITEMS ? u"(end)" : u"(error)";
  };
  for (DWORD i = 0; i < 4; ++i) EXPECT_EQ(at(i), u"v" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
  ASSERT_EQ(RegDeleteValueW(key, u"v2"), kOk);
  EXPECT_EQ(at(4), u"v5");  // v0 v1 v3 v4 v5 ...
  ASSERT_EQ(SetDword(key, u"V3", 33), kOk);  // rewriting keeps the place
  EXPECT_EQ(at(5), u"v6");
  EXPECT_EQ(at(5), u"v6");
  EXPECT_EQ(at(2), u"v3");
  ASSERT_EQ(SetDword(key, u"late", 9), kOk);
  EXPECT_EQ(at(7), u"late");
  EXPECT_EQ(at(8), u"(end)");

  // Another connection deletes between two calls of an enumeration.
  EXPECT_EQ(at(0), u"v0");
  {
    auto other = qv::machine::Machine::Open(machine_.Root());
    auto db = &other->Database();
    auto lock = db->Lock();
    db->Exec("DELETE FROM reg_values WHERE name_upper = 'V1'");
  }
  EXPECT_EQ(at(1), u"v3");

  // Subkeys the same way, in the order of their names.
  Key sub;
  for (auto name : {u"a", u"b", u"c", u"d"}) ASSERT_EQ(RegCreateKeyExW(key, name, 0, nullptr, 0, KEY_READ, nullptr, sub.Out(), nullptr), kOk);
  WCHAR name[8];
  ASSERT_EQ(RegEnumKeyW(key, 0, name, 8), kOk);
  ASSERT_EQ(RegEnumKeyW(key, 1, name, 8), kOk);
  EXPECT_EQ(std::u16string(name), u"b");
  ASSERT_EQ(RegDeleteKeyW(key, u"b"), kOk);
  ASSERT_EQ(RegEnumKeyW(key, 1, name, 8), kOk);
  EXPECT_EQ(std::u16string(name), u"c");
  ASSERT_EQ(RegEnumKeyW(key, 2, name, 8), kOk);
  EXPECT_EQ(std::u16string(name), u"d");
  EXPECT_EQ(RegEnumKeyW(key, 3, name, 8), ERROR_NO_MORE_ITEMS);
}

// Readers on several threads while one thread writes: each reader sees the values in the order
// they were written and, at the end, the last one.
TEST_F(RegistryTest, ReadsOnSeveralThreadsFollowAWriter) {
  Key key;
  ASSERT_EQ(Create(key, u"Threads"), kOk);
  ASSERT_EQ(SetDword(key, u"n", 0), kOk);
  constexpr DWORD kLast = 200;
  std::atomic<bool> failed{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      DWORD seen = 0;
      while (seen < kLast && !failed) {
        DWORD value = 0, size = sizeof value;
        if (RegQueryValueExW(key, u"n", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != kOk ||
            value < seen)
          failed = true;
        seen = value;
      }
    });
  for (DWORD i = 1; i <= kLast; ++i) ASSERT_EQ(SetDword(key, u"n", i), kOk);
  for (auto& r : readers) r.join();
  EXPECT_FALSE(failed);
}

}  // namespace
