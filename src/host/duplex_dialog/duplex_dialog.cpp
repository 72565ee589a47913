// The manual-duplex dialog component of the sample printer (QVCEV130.DLL), which the plug-in
// loads and asks through "BDisplayDialog" before a pass of a manual-duplex job. There is no
// screen here: it prints the instruction on standard error, waits for nothing and answers 0, so
// the plug-in releases it at once.
#include <cstdio>
#include <cstring>

#include "platform/win/types.h"

namespace {

// The dialog data record: the six manual-duplex offsets from 1536, then whether manual duplex is
// active (1560), whether the dialog is modal (1564) and whether even pages come first (1568).
constexpr size_t kActive = 1560;
constexpr size_t kModal = 1564;

DWORD At(const BYTE* record, size_t offset) {
  DWORD value = 0;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}

}  // namespace

QV_EXPORT int BDisplayDialog(BYTE* record, int /*show*/, HMODULE /*module*/) {
  if (record == nullptr || At(record, kActive) == 0) return 0;
  std::fputs(At(record, kModal) != 0
                 ? "Manual duplex: the front sides have printed. Take the printed sheets from the output tray, "
                   "put them back into the paper tray as they lie and go on; the back sides print next.\n"
                 : "Manual duplex: the front sides print first. When they have printed, put the sheets back "
                   "into the paper tray as they lie; the back sides print next.\n",
             stderr);
  return 0;
}
