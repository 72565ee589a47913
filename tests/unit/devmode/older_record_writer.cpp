#include "older_record_writer.h"

#include <cstring>
#include <stdexcept>

namespace qv::testing {

namespace {

// Columns: 0x00010014, 0x00010015 and 0x00010016, 0x00010017 and 0x00010018, 0x00010019,
// 0x00010020. A row gives the target offset, the bytes copied in each layout and the position
// in each layout (0: not present).
struct Row {
  DWORD target;
  DWORD size[5];
  DWORD at[5];
};

constexpr Row kRows[] = {
    {12, {8, 8, 8, 8, 8}, {12, 12, 12, 12, 12}},
    {24, {24, 24, 24, 24, 24}, {24, 24, 24, 24, 24}},
    {48, {68, 68, 68, 68, 68}, {48, 48, 48, 48, 48}},
    {116, {12, 12, 12, 12, 12}, {116, 116, 116, 116, 116}},
    {128, {112, 112, 116, 116, 120}, {128, 128, 128, 128, 128}},
    {248, {1616, 1616, 1620, 1620, 1620}, {240, 240, 244, 244, 248}},
    {1868, {60, 60, 60, 60, 60}, {1856, 1856, 1864, 1864, 1868}},
    {1928, {1160, 1160, 1160, 1160, 1160}, {1916, 1916, 1924, 1924, 1928}},
    {3104, {1644, 1644, 1644, 1644, 1644}, {3076, 3076, 3084, 3084, 3088}},
    {4748, {880, 880, 880, 880, 880}, {4720, 4720, 4728, 4728, 4732}},
    {5628, {568, 568, 568, 568, 568}, {5600, 5600, 5608, 5608, 5612}},
    {6196, {512, 512, 512, 512, 512}, {6168, 6168, 6176, 6176, 6180}},
    {7220, {164, 164, 164, 164, 164}, {7192, 7192, 7200, 7200, 7204}},
    {7384, {96, 96, 96, 96, 96}, {7356, 7356, 7364, 7364, 7368}},
    {7480, {8, 8, 8, 8, 8}, {7452, 7452, 7460, 7460, 7464}},
    {7488, {16, 16, 16, 16, 16}, {7460, 7460, 7468, 7468, 7472}},
    {7504, {100, 100, 100, 100, 100}, {7476, 7476, 7484, 7484, 7488}},
    {7604, {48, 48, 48, 48, 48}, {7576, 7576, 7584, 7584, 7588}},
    {7660, {12, 12, 12, 12, 12}, {7632, 7632, 7640, 7640, 7644}},
    {7672, {520, 522, 522, 522, 522}, {7644, 7644, 7652, 7652, 7656}},
    {8194, {512, 512, 512, 512, 512}, {8164, 8166, 8174, 8174, 8178}},
    {8706, {512, 512, 512, 512, 512}, {8676, 8678, 8686, 8686, 8690}},
    {9220, {4, 4, 4, 4, 4}, {9188, 9192, 9200, 9200, 9204}},
    {9226, {2, 2, 2, 2, 2}, {9194, 9198, 9206, 9206, 9210}},
    {9228, {8, 8, 8, 8, 8}, {9196, 9200, 9208, 9208, 9212}},
    {9236, {512, 512, 512, 512, 512}, {9204, 9208, 9216, 9216, 9220}},
    {9748, {64, 64, 64, 64, 64}, {9716, 9720, 9728, 9728, 9732}},
    {9812, {16, 16, 16, 16, 16}, {9780, 9784, 9792, 9792, 9796}},
    {9828, {36, 36, 36, 36, 36}, {9796, 9800, 9808, 9808, 9812}},
    {9864, {3480, 3480, 3480, 3600, 3600}, {9832, 9836, 9844, 9844, 9848}},
    {13464, {12, 12, 12, 12, 12}, {13312, 13316, 13324, 13444, 13448}},
    {13476, {4, 4, 4, 4, 4}, {13324, 13328, 13336, 13456, 13460}},
    {13480, {512, 512, 512, 512, 512}, {13328, 13332, 13340, 13460, 13464}},
    {13992, {4, 4, 4, 4, 4}, {0, 13844, 13852, 13972, 13976}},
};

int Column(DWORD version) {
  switch (version) {
    case 0x00010014: return 0;
    case 0x00010015:
    case 0x00010016: return 1;
    case 0x00010017:
    case 0x00010018: return 2;
    case 0x00010019: return 3;
    case 0x00010020: return 4;
    default: throw std::invalid_argument("no older layout");
  }
}

}  // namespace

DWORD OlderLayoutLength(DWORD version) {
  static constexpr DWORD kLengths[] = {13840, 13848, 13856, 13976, 13980};
  return kLengths[Column(version)];
}

DWORD OlderPosition(DWORD target, DWORD version) {
  for (const Row& row : kRows) {
    if (row.target == target) return row.at[Column(version)];
  }
  throw std::invalid_argument("no such row");
}

std::vector<BYTE> WriteOlderRecord(const OEMDevMode& current, DWORD version) {
  const int c = Column(version);
  std::vector<BYTE> out(OlderLayoutLength(version), 0);
  const auto* from = reinterpret_cast<const BYTE*>(&current);
  for (const Row& row : kRows) {
    if (row.at[c] != 0) std::memcpy(out.data() + row.at[c], from + row.target, row.size[c]);
  }
  const DWORD header[3] = {kOEMDevModeStoredSize, kOEMDevModeSignature, version};
  std::memcpy(out.data(), header, sizeof header);
  return out;
}

OEMDevMode ExpectedConversion(const OEMDevMode& current, const OEMDevMode& defaults, DWORD version) {
  const int c = Column(version);
  OEMDevMode out = defaults;
  const auto* from = reinterpret_cast<const BYTE*>(&current);
  for (const Row& row : kRows) {
    if (row.at[c] != 0) std::memcpy(reinterpret_cast<BYTE*>(&out) + row.target, from + row.target, row.size[c]);
  }
  return out;
}

}  // namespace qv::testing
