#include "device_state/carried_fields.h"

#include <cstring>

namespace qv::frame {

namespace {

// Copies text unit by unit up to its terminator or maxLength units, then terminates it.
void CopyText(const BYTE* from, BYTE* to, const PDevTextField& field) {
  std::size_t units = 0;
  for (; units < field.maxLength; ++units) {
    const BYTE* unit = from + units * field.unitSize;
    bool zero = true;
    for (std::size_t b = 0; b < field.unitSize; ++b) zero = zero && unit[b] == 0;
    if (zero) break;
  }
  std::memcpy(to, from, units * field.unitSize);
  std::memset(to + units * field.unitSize, 0, field.unitSize);
}

}  // namespace

void CarryDeviceState(const OEMPDev& from, OEMPDev& to) {
  const auto* source = reinterpret_cast<const BYTE*>(&from);
  auto* target = reinterpret_cast<BYTE*>(&to);
  for (const PDevField& field : kCarriedFields) std::memcpy(target + field.offset, source + field.offset, field.size);
  for (const PDevTextField& field : kCarriedTexts) CopyText(source + field.offset, target + field.offset, field);
}

void ClearPageRecord(OEMPDev& pdev) {
  auto* target = reinterpret_cast<BYTE*>(&pdev);
  for (const PDevField& field : kClearedAtShowPage) std::memset(target + field.offset, 0, field.size);
}

}  // namespace qv::frame
