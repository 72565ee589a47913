#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>

#include "devmode/defaults.h"
#include "devmode/devmode_zlib.h"
#include "record_access.h"
#include "support/bytes.h"

namespace {

using qv::testing::BytesOf;
using qv::testing::ReadAt;
using qv::testing::WriteAt;

std::vector<BYTE> DefaultRecord() {
  std::vector<BYTE> r(kOEMDevModeSize, 0);
  DEVMODEW pub{};
  pub.dmPaperSize = DMPAPER_A4;
  pub.dmColor = DMCOLOR_COLOR;
  OEMDMPARAM param{.cbSize = sizeof(OEMDMPARAM), .pPublicDMIn = &pub};
  EXPECT_TRUE(Defaults(&param, reinterpret_cast<OEMDevMode*>(r.data())));
  return r;
}

// A stored form made by zlib itself from any bytes, with a given stored-form signature.
std::vector<BYTE> StoredByZlib(const std::vector<BYTE>& data, int level, DWORD version = kOEMDevModeVersion) {
  std::vector<BYTE> stored(kOEMDevModeStoredSize, 0);
  uLongf length = kStoredStreamLimit;
  EXPECT_EQ(compress2(stored.data() + 12, &length, data.data(), data.size(), level), Z_OK);
  WriteAt<DWORD>(stored.data(), 0, kOEMDevModeStoredSize);
  WriteAt<DWORD>(stored.data(), 4, kOEMDevModeStoredSignature);
  WriteAt<DWORD>(stored.data(), 8, version);
  return stored;
}

std::size_t StreamLength(const std::vector<BYTE>& stored) {
  std::size_t end = stored.size();
  while (end > 12 && stored[end - 1] == 0) --end;
  return end - 12;
}

TEST(DevModeZLIB, DefaultRecordRoundTripsThroughAStoredFormWithItsHeader) {
  std::vector<BYTE> record = DefaultRecord();
  DevModeZLIB zlib;
  BYTE* stored = zlib.Compress(record.data());
  ASSERT_TRUE(stored);
  ASSERT_NE(stored, record.data());
  // dwSize 5096, "QVUI", version 0x00010021, then a zlib stream (deflate, 32 KiB window).
  EXPECT_BYTES(std::string_view("\xe8\x13\x00\x00" "IUVQ" "\x21\x00\x01\x00", 12), BytesOf(stored, 0, 12));
  EXPECT_EQ(stored[12] & 0x0F, 8);
  EXPECT_EQ((stored[12] * 256 + stored[13]) % 31, 0);
  std::vector<BYTE> storedCopy(stored, stored + kOEMDevModeStoredSize);
  EXPECT_LT(StreamLength(storedCopy), 1000u);

  // zlib reads it, and so do we.
  std::vector<BYTE> inflated(kOEMDevModeSize);
  uLongf length = inflated.size();
  ASSERT_EQ(uncompress(inflated.data(), &length, storedCopy.data() + 12, kStoredStreamLimit), Z_OK);
  EXPECT_EQ(length, kOEMDevModeSize);
  EXPECT_BYTES(BytesOf(record.data(), 0, record.size()), BytesOf(inflated.data(), 0, length));

  BOOL ok = FALSE;
  DWORD size = 0;
  const BYTE* expanded = zlib.Expand(storedCopy.data(), &ok, &size);
  ASSERT_TRUE(expanded);
  EXPECT_EQ(ok, TRUE);
  EXPECT_EQ(size, kOEMDevModeSize);
  EXPECT_BYTES(BytesOf(record.data(), 0, record.size()), BytesOf(expanded, 0, size));
}

TEST(DevModeZLIB, ReadsStreamsOfEveryLevelAndIgnoresBytesAfterTheStream) {
  std::vector<BYTE> record = DefaultRecord();
  WriteAt<DWORD>(record.data(), 4, kOEMDevModeStoredSignature);  // zlib's input may carry either signature
  for (int level : {1, 6, 9}) {
    std::vector<BYTE> stored = StoredByZlib(record, level);
    for (std::size_t i = 12 + StreamLength(stored); i < stored.size(); ++i) stored[i] = 0xA5;
    DevModeZLIB zlib;
    DWORD size = 0;
    const BYTE* expanded = zlib.Expand(stored.data(), nullptr, &size);
    ASSERT_TRUE(expanded) << "level " << level;
    EXPECT_EQ(ReadAt<DWORD>(expanded, 4), kOEMDevModeSignature);
    EXPECT_BYTES(BytesOf(record.data(), 8, record.size() - 8), BytesOf(expanded, 8, size - 8));
  }
}

TEST(DevModeZLIB, ReportsTheLengthThatWasStoredUpToTheProbeLimit) {
  for (std::size_t length : {std::size_t{12}, std::size_t{13840}, std::size_t{13980}, std::size_t{20480}}) {
    std::vector<BYTE> data(length, 0);
    WriteAt<DWORD>(data.data(), 4, kOEMDevModeSignature);
    DevModeZLIB zlib;
    BOOL ok = FALSE;
    DWORD size = 0;
    EXPECT_TRUE(zlib.Expand(StoredByZlib(data, 6).data(), &ok, &size)) << length;
    EXPECT_EQ(ok, TRUE);
    EXPECT_EQ(size, length);
  }
}

TEST(DevModeZLIB, RejectsBadStoredForms) {
  const std::vector<BYTE> good = StoredByZlib(DefaultRecord(), 6);
  struct Case {
    const char* what;
    std::vector<BYTE> stored;
  };
  std::vector<Case> cases;
  cases.push_back({"longer than 20480 bytes", StoredByZlib(std::vector<BYTE>(20481, 0), 6)});
  cases.push_back({"shorter than the header", StoredByZlib(std::vector<BYTE>(11, 0), 6)});
  cases.push_back({"empty", StoredByZlib({}, 6)});
  std::vector<BYTE> notZlib(kOEMDevModeStoredSize, 0x41);
  WriteAt<DWORD>(notZlib.data(), 4, kOEMDevModeStoredSignature);
  cases.push_back({"not a zlib stream", notZlib});
  std::vector<BYTE> truncated = good;
  std::fill(truncated.begin() + 12 + StreamLength(good) / 2, truncated.end(), 0);
  cases.push_back({"truncated", truncated});
  std::vector<BYTE> checksum = good;
  checksum[12 + StreamLength(good) - 1] ^= 0x01;
  cases.push_back({"bad checksum", checksum});
  std::vector<BYTE> signature = good;
  WriteAt<DWORD>(signature.data(), 4, 0x12345678);
  cases.push_back({"unknown signature", signature});

  for (Case& c : cases) {
    DevModeZLIB zlib;
    BOOL ok = TRUE;
    DWORD size = 77;
    EXPECT_FALSE(zlib.Expand(c.stored.data(), &ok, &size)) << c.what;
    EXPECT_EQ(ok, FALSE) << c.what;
  }
  DevModeZLIB zlib;
  BOOL ok = TRUE;
  EXPECT_FALSE(zlib.Expand(nullptr, &ok));
  EXPECT_EQ(ok, FALSE);
}

TEST(DevModeZLIB, EachFormIsReturnedUnchangedWhenItIsAlreadyTheOneAsked) {
  std::vector<BYTE> record = DefaultRecord();
  DevModeZLIB zlib;
  BOOL ok = FALSE;
  DWORD size = 1234;
  EXPECT_EQ(zlib.Expand(record.data(), &ok, &size), record.data());
  EXPECT_EQ(ok, TRUE);
  EXPECT_EQ(size, 1234u);

  std::vector<BYTE> stored = StoredByZlib(record, 6);
  const std::vector<BYTE> before = stored;
  EXPECT_EQ(zlib.Compress(stored.data()), stored.data());
  EXPECT_EQ(stored, before);
}

TEST(DevModeZLIB, RefusesWhatDoesNotFitOrIsNoRecord) {
  std::vector<BYTE> random(kOEMDevModeSize);
  std::mt19937 rng(1);
  for (BYTE& b : random) b = static_cast<BYTE>(rng());
  WriteAt<DWORD>(random.data(), 4, kOEMDevModeSignature);
  DevModeZLIB zlib;
  EXPECT_FALSE(zlib.Compress(random.data()));

  std::vector<BYTE> record = DefaultRecord();
  WriteAt<DWORD>(record.data(), 4, 0x51564545);
  EXPECT_FALSE(zlib.Compress(record.data()));
  EXPECT_FALSE(zlib.Compress(nullptr));
}

// A record that the fast level cannot fit into the stream area gets the strongest level (the
// zlib header's level field says which) and still reads back whole.
TEST(DevModeZLIB, ARecordTooBigForTheFastLevelIsStoredAtTheStrongest) {
  std::vector<BYTE> record = DefaultRecord();
  std::mt19937 rng(7);
  std::vector<std::vector<BYTE>> words(64);
  for (auto& word : words)
    for (int i = 0; i < 3; ++i) word.push_back(static_cast<BYTE>(rng()));
  // Three-byte words from a vocabulary of 64: level 6 needs about 5120 bytes, level 12 about 4870.
  for (std::size_t at = 12; at < 12100;) {
    for (BYTE b : words[rng() % words.size()])
      if (at < 12100) record[at++] = b;
  }
  WriteAt<DWORD>(record.data(), 4, kOEMDevModeSignature);
  auto levelOf = [](const BYTE* stored) { return stored[13] >> 6; };  // FLEVEL: 2 default, 3 strongest

  DevModeZLIB zlib;
  const BYTE* stored = zlib.Compress(record.data());
  ASSERT_TRUE(stored);
  EXPECT_EQ(levelOf(stored), 3);
  const std::vector<BYTE> kept(stored, stored + kOEMDevModeStoredSize);
  DevModeZLIB reader;
  BOOL ok = FALSE;
  DWORD size = 0;
  const BYTE* expanded = reader.Expand(const_cast<BYTE*>(kept.data()), &ok, &size);
  ASSERT_TRUE(ok);
  ASSERT_EQ(size, kOEMDevModeSize);
  EXPECT_TRUE(std::equal(record.begin(), record.end(), expanded));

  std::vector<BYTE> usual = DefaultRecord();
  const BYTE* small = zlib.Compress(usual.data());
  ASSERT_TRUE(small);
  EXPECT_EQ(levelOf(small), 2);
}

TEST(DevModeZLIB, CreateExpandedGivesAZeroFilledRecord) {
  DevModeZLIB zlib;
  OEMDevMode* r = zlib.CreateExpanded();
  ASSERT_TRUE(r);
  const std::string zeros(kOEMDevModeSize, '\0');
  EXPECT_BYTES(zeros, BytesOf(r, 0, kOEMDevModeSize));
}

}  // namespace
