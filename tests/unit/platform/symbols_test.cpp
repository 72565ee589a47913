/*
 * Resolves an address inside a small known function back to its name, start, source file and line,
 * and checks how the symbol calls refuse bad input. Each test opens its own Session, whose
 * destructor cleans up; that matters because a second SymInitialize for the same process is
 * refused while one is open. NamedSymbol supplies the room that a returned name needs behind the
 * symbol record.
 */
#include "platform/kernel/symbols.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv_symbols_test {

// Marker must stay on the line directly below, because the + 1 is what makes this its line number.
constexpr int kMarkerLine = __LINE__ + 1;
__attribute__((noinline)) int Marker(int x) { return x * 3 + 1; }

}  // namespace qv_symbols_test

namespace {

HANDLE Process() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

struct Session {
  Session() { ok = SymInitialize(Process(), nullptr, TRUE); }
  ~Session() { SymCleanup(Process()); }
  BOOL ok;
};

// SYMBOL_INFO ends in a one-character Name array, so longer names run on into more; its 300 bytes
// cover the MaxNameLen of 260 used below.
struct NamedSymbol {
  SYMBOL_INFO info;
  char more[300];
};

TEST(Symbols, NameFileAndLineOfAFunctionInThisProgram) {
  Session session;
  ASSERT_TRUE(session.ok);
  SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS);
  // Four bytes past the entry, so the lookup has to find the enclosing function and report a
  // displacement of 4.
  const auto address = reinterpret_cast<DWORD64>(&qv_symbols_test::Marker) + 4;

  NamedSymbol symbol{};
  symbol.info.SizeOfStruct = sizeof(SYMBOL_INFO);
  symbol.info.MaxNameLen = 260;
  DWORD64 displacement = 0;
  ASSERT_TRUE(SymFromAddr(Process(), address, &displacement, &symbol.info)) << GetLastError();
  EXPECT_STREQ(symbol.info.Name, "qv_symbols_test::Marker");
  EXPECT_EQ(displacement, 4u);
  EXPECT_EQ(symbol.info.Address, reinterpret_cast<DWORD64>(&qv_symbols_test::Marker));

  IMAGEHLP_LINE64 line{};
  line.SizeOfStruct = sizeof(line);
  DWORD lineDisplacement = 0;
  ASSERT_TRUE(SymGetLineFromAddr64(Process(), address, &lineDisplacement, &line)) << GetLastError();
  EXPECT_TRUE(std::string(line.FileName).ends_with("symbols_test.cpp")) << line.FileName;
  EXPECT_EQ(line.LineNumber, static_cast<DWORD>(qv_symbols_test::kMarkerLine));

  // Without SYMOPT_UNDNAME the same address gives the mangled name.
  SymSetOptions(0);
  ASSERT_TRUE(SymFromAddr(Process(), address, &displacement, &symbol.info));
  EXPECT_STREQ(symbol.info.Name, "_ZN15qv_symbols_test6MarkerEi");
  SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS);
}

TEST(Symbols, LongNamesAreCutToTheCallersRoomAndUnknownAddressesFail) {
  Session session;
  ASSERT_TRUE(session.ok);
  NamedSymbol symbol{};
  symbol.info.SizeOfStruct = sizeof(SYMBOL_INFO);
  // The 5 includes the terminator: four characters are stored, while NameLen still reports the
  // full 23.
  symbol.info.MaxNameLen = 5;
  ASSERT_TRUE(SymFromAddr(Process(), reinterpret_cast<DWORD64>(&qv_symbols_test::Marker), nullptr, &symbol.info));
  EXPECT_STREQ(symbol.info.Name, "qv_s");
  EXPECT_EQ(symbol.info.NameLen, std::string("qv_symbols_test::Marker").size());

  SetLastError(0);
  EXPECT_FALSE(SymFromAddr(Process(), 0x10, nullptr, &symbol.info));
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  IMAGEHLP_LINE64 line{};
  EXPECT_FALSE(SymGetLineFromAddr64(Process(), 0x10, nullptr, &line));
}

TEST(Symbols, SessionsAreOpenedOnceAndKeepTheirSearchPath) {
  Session session;
  ASSERT_TRUE(session.ok);
  SetLastError(0);
  EXPECT_FALSE(SymInitialize(Process(), nullptr, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  ASSERT_TRUE(SymSetSearchPath(Process(), "/usr/lib/debug;/opt/symbols"));
  char path[64];
  ASSERT_TRUE(SymGetSearchPath(Process(), path, sizeof(path)));
  EXPECT_STREQ(path, "/usr/lib/debug;/opt/symbols");
  // The path has 27 characters; a short buffer is refused here, whereas a symbol name is cut.
  EXPECT_FALSE(SymGetSearchPath(Process(), path, 5));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace
