// The records the host sends in place of the driver's components, read back at the offsets where
// the plug-in reads them.
#include <gtest/gtest.h>

#include <cstring>

#include "host/page_records.h"

namespace qv::host {
namespace {

template <size_t N>
DWORD U32(const std::array<BYTE, N>& record, size_t at) {
  DWORD v = 0;
  std::memcpy(&v, record.data() + at, 4);
  return v;
}
template <size_t N>
SHORT I16(const std::array<BYTE, N>& record, size_t at) {
  SHORT v = 0;
  std::memcpy(&v, record.data() + at, 2);
  return v;
}

struct HalfCase {
  int first, second;  // of a 6-page booklet
  DWORD flags;
};

TEST(PageRecords, BookletSidesCarryTheirHalfPagesAndFlags) {
  constexpr HalfCase kHalves[] = {{1, 8, 2}, {7, 2, 1}, {3, 6, 3}, {9, 10, 0}};
  for (const HalfCase& c : kHalves) {
    BookletRecordFields fields;
    fields.sheetWidth = 4960, fields.sheetLength = 7016;
    fields.documentPages = 6;
    fields.firstHalf = c.first, fields.secondHalf = c.second;
    fields.side = 2, fields.lastSide = true;
    const auto record = BookletPageRecord(fields);
    SCOPED_TRACE(std::to_string(c.first) + "/" + std::to_string(c.second));
    EXPECT_EQ(U32(record, 28), DWORD(c.first));
    EXPECT_EQ(U32(record, 24), DWORD(c.second));
    EXPECT_EQ(U32(record, 76), c.flags);
    EXPECT_EQ(U32(record, 0), 4960u);  // the booklet margin pair is the sheet
    EXPECT_EQ(U32(record, 4), 7016u);
    EXPECT_EQ(U32(record, 20), 6u);
    EXPECT_EQ(U32(record, 44), 1u);
    EXPECT_EQ(U32(record, 52), 2u);
    EXPECT_EQ(I16(record, 16), 1);  // portrait pages: the second half takes the portrait angle
    EXPECT_EQ(I16(record, 72), 1);
  }
}

TEST(PageRecords, ManualDuplexRecordNamesThePass) {
  const auto front = ManualDuplexRecord(2, false, true);
  const auto back = ManualDuplexRecord(2, true, false);
  EXPECT_EQ(U32(front, 28), 1u);
  EXPECT_EQ(I16(front, 32), 2);
  EXPECT_EQ(U32(front, 40), 0u);
  EXPECT_EQ(U32(back, 40), 1u);
  EXPECT_EQ(U32(front, 44), 1u);
  EXPECT_EQ(U32(front, 52), 1u);
  EXPECT_EQ(U32(back, 52), 0u);
}

TEST(PageRecords, CopiesAreAskedOnlyForMoreThanOne) {
  EXPECT_EQ(CopiesRequest(1, true), "");
  EXPECT_EQ(CopiesRequest(3, true), "<< /NumCopies 3 /Collate true >> setpagedevice\n");
  EXPECT_EQ(CopiesRequest(2, false), "<< /NumCopies 2 /Collate false >> setpagedevice\n");
}

}  // namespace
}  // namespace qv::host
