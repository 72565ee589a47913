// The page record that PSINJECT_SHOWPAGE clears, from the state tables (no module needed).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "device_state/carried_fields.h"

namespace {

TEST(DeviceState, ShowPageClearsThePageRecordButNotTheBookletPagesOrFlags) {
  auto pdev = std::make_unique<OEMPDev>();
  std::memset(pdev.get(), 0x5A, sizeof(OEMPDev));
  qv::frame::ClearPageRecord(*pdev);
  EXPECT_EQ(pdev->dwPageNumber, 0u);
  EXPECT_EQ(pdev->dwPageRec56, 0u);
  EXPECT_EQ(pdev->dwPageRec68, 0u);
  EXPECT_EQ(pdev->lPageRec0, 0);
  EXPECT_EQ(pdev->lPageHeight, 0);
  EXPECT_EQ(pdev->sPageKind, 0);
  EXPECT_EQ(pdev->sSideIndicator, 0);
  EXPECT_EQ(pdev->dwDocPageCount, 0u);
  EXPECT_EQ(pdev->dwPageRec32, 0u);
  // Kept for the manual-duplex booklet placement and the watermark writers.
  EXPECT_EQ(pdev->dwPageRec24, 0x5A5A5A5Au);
  EXPECT_EQ(pdev->dwPageRec28, 0x5A5A5A5Au);
  EXPECT_EQ(pdev->dwPageFlags, 0x5A5A5A5Au);
  EXPECT_EQ(pdev->dwShowPageCount, 0x5A5A5A5Au);
}

}  // namespace
