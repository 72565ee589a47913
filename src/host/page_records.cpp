#include "host/page_records.h"

#include <cstring>

namespace qv::host {
namespace {

template <size_t N>
void Put32(std::array<BYTE, N>& record, size_t at, DWORD value) {
  std::memcpy(record.data() + at, &value, sizeof value);
}
template <size_t N>
void Put16(std::array<BYTE, N>& record, size_t at, SHORT value) {
  std::memcpy(record.data() + at, &value, sizeof value);
}

constexpr DWORD kFirstHalfFlag = 2;
constexpr DWORD kSecondHalfFlag = 1;

}  // namespace

std::array<BYTE, kPageRecordSize> BookletPageRecord(const BookletRecordFields& f) {
  std::array<BYTE, kPageRecordSize> record{};
  const SHORT kind = f.landscapePages ? 2 : 1;
  Put32(record, 0, f.sheetWidth);
  Put32(record, 4, f.sheetLength);
  Put32(record, 8, f.sheetWidth);
  Put32(record, 12, f.sheetLength);
  Put16(record, 16, kind);
  Put32(record, 20, static_cast<DWORD>(f.documentPages));
  Put32(record, 24, static_cast<DWORD>(f.secondHalf));
  Put32(record, 28, static_cast<DWORD>(f.firstHalf));
  Put32(record, 44, f.lastSide ? 1 : 0);
  Put32(record, 52, static_cast<DWORD>(f.side));
  Put16(record, 72, kind);
  Put32(record, 76,
        (f.firstHalf <= f.documentPages ? kFirstHalfFlag : 0) | (f.secondHalf <= f.documentPages ? kSecondHalfFlag : 0));
  return record;
}

std::array<BYTE, kManualDuplexRecordSize> ManualDuplexRecord(SHORT orientation, bool backSide, bool severalPages) {
  std::array<BYTE, kManualDuplexRecordSize> record{};
  Put32(record, 28, 1);
  Put16(record, 32, orientation);
  Put32(record, 40, backSide ? 1 : 0);
  Put32(record, 44, 1);
  Put32(record, 52, severalPages ? 1 : 0);
  Put32(record, 56, 0);
  return record;
}

std::string CopiesRequest(int copies, bool collate) {
  if (copies <= 1) return {};
  return "<< /NumCopies " + std::to_string(copies) + (collate ? " /Collate true" : " /Collate false") +
         " >> setpagedevice\n";
}

}  // namespace qv::host
