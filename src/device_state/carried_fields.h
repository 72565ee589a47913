// Which parts of a device's OEMPDev outlive the device: what ResetPDEV carries from the old
// device's record to the new one, and which page-record fields PSINJECT_SHOWPAGE clears. Both
// are tables here, so that a field added to the record is classified in one place.
//
// Fields not named in kCarriedFields or kCarriedTexts keep what the new device's EnablePDEV set:
// the core driver's entry points and interface, the margins, the PJL encoding, the poster and
// PNG settings, bReverseOrderForFoldStitch, dwPageRec32, dwPageFlags, and dmCopy/pDM (ResetPDEV
// replaces the working device mode from the old device's stored private device mode itself).
#pragma once

#include <cstddef>

#include "device_state/oem_pdev.h"

namespace qv::frame {

struct PDevField {
  const char* name;
  std::size_t offset;
  std::size_t size;
};

// A text buffer: copied as text, cut after maxLength units and always terminated, never by
// the raw size of the buffer (the old record's text may be unterminated).
struct PDevTextField {
  const char* name;
  std::size_t offset;
  std::size_t capacity;   // bytes of the buffer
  std::size_t unitSize;   // 2 for UTF-16, 1 for ANSI
  std::size_t maxLength;  // units copied at most, before the terminating zero
};

#define QV_PDEV_FIELD(field) PDevField{#field, offsetof(OEMPDev, field), sizeof(OEMPDev::field)}
#define QV_PDEV_TEXT(field, maxLength)                                                   \
  PDevTextField{#field, offsetof(OEMPDev, field), sizeof(OEMPDev::field), sizeof(OEMPDev::field[0]), maxLength}

inline constexpr PDevField kCarriedFields[] = {
    // Job counters and text capture.
    QV_PDEV_FIELD(dwPageCount),
    QV_PDEV_FIELD(bTextAsBlack),
    QV_PDEV_FIELD(dwEndPageSetupCount),
    QV_PDEV_FIELD(bWMIntegerPatternSpace),
    QV_PDEV_FIELD(bInTextCapture),
    QV_PDEV_FIELD(dwCapturedGlyphs),
    QV_PDEV_FIELD(bGlyphIndexText),
    // Settings read at enable, job identity.
    QV_PDEV_FIELD(iJobAccountingMode),
    QV_PDEV_FIELD(bAutoDuplexScaling),
    QV_PDEV_FIELD(bEmulateZentrixMargins),
    QV_PDEV_FIELD(bSymmetricMargins),
    QV_PDEV_FIELD(iCustomRangeMin),
    QV_PDEV_FIELD(iCustomRangeMax),
    QV_PDEV_FIELD(iSpoolDatatype),
    QV_PDEV_FIELD(dwJobId),
    QV_PDEV_FIELD(iTTDownloadFormat),
    // The page record of escape 3883.
    QV_PDEV_FIELD(dwPageNumber),
    QV_PDEV_FIELD(dwPageRec56),
    QV_PDEV_FIELD(dwPageRec60),
    QV_PDEV_FIELD(dwPageRec64),
    QV_PDEV_FIELD(dwPageRec68),
    QV_PDEV_FIELD(lPageRec0),
    QV_PDEV_FIELD(lPageRec4),
    QV_PDEV_FIELD(lPageWidth),
    QV_PDEV_FIELD(lPageHeight),
    QV_PDEV_FIELD(sPageKind),
    QV_PDEV_FIELD(sSideIndicator),
    QV_PDEV_FIELD(dwDocPageCount),
    QV_PDEV_FIELD(dwPageRec24),
    QV_PDEV_FIELD(dwPageRec28),
    // More settings and job state.
    QV_PDEV_FIELD(bOutputOrderReverseForDuplex),
    QV_PDEV_FIELD(bManualDuplexFirstPass),
    QV_PDEV_FIELD(bMapManualFeedToTray1),
    QV_PDEV_FIELD(bManualDuplexDialogModal),
    QV_PDEV_FIELD(bManualDuplexEvenFirst),
    QV_PDEV_FIELD(sOrientation),
    QV_PDEV_FIELD(bManualDuplexForMedia),
    QV_PDEV_FIELD(bManualDuplexUserRotate),
    QV_PDEV_FIELD(bJobStorageNotified),
    QV_PDEV_FIELD(bDeviceIsMopier),
    QV_PDEV_FIELD(bSmartDuplexSinglePageJob),
    QV_PDEV_FIELD(bSmartDuplexOddPageJob),
    QV_PDEV_FIELD(bPassthrough),
    QV_PDEV_FIELD(dwMediaType),
    QV_PDEV_FIELD(bAlternateLetterHead),
    QV_PDEV_FIELD(bPlotvaneClass),
    QV_PDEV_FIELD(bMultiPageJob),
    QV_PDEV_FIELD(bSpeedMech),
    QV_PDEV_FIELD(bSimplexJob),
    QV_PDEV_FIELD(bLastPage),
    QV_PDEV_FIELD(dwShowPageCount),
    // Preview, capture and secure printing: the sessions move with the job.
    QV_PDEV_FIELD(bPrintPreview),
    QV_PDEV_FIELD(pPreview),
    QV_PDEV_FIELD(bCaptureToFile),
    QV_PDEV_FIELD(pSecurePrint),
    QV_PDEV_FIELD(iWordState),
    QV_PDEV_FIELD(bSecurePrintAvailable),
};

inline constexpr PDevTextField kCarriedTexts[] = {
    QV_PDEV_TEXT(wszJobUserName, kJobUserNameUnits - 1),
    QV_PDEV_TEXT(wszJobName, kJobNameUnits - 1),
    QV_PDEV_TEXT(wszDocName, kDocNameUnits - 1),
    QV_PDEV_TEXT(wszJobUuid, kJobUuidUnits - 2),  // 62 units, one short of what the buffer holds
    QV_PDEV_TEXT(wszDeviceSerial, kDeviceSerialUnits - 1),
    QV_PDEV_TEXT(szCaptureFile, kCaptureFileBytes - 1),
};

constexpr bool CarriedTextsFit() {
  for (const PDevTextField& field : kCarriedTexts)
    if ((field.maxLength + 1) * field.unitSize > field.capacity) return false;
  return true;
}
static_assert(CarriedTextsFit(), "a carried text and its terminator must fit its buffer");

// The page record fields that PSINJECT_SHOWPAGE sets to 0 once the page is out.
inline constexpr PDevField kClearedAtShowPage[] = {
    QV_PDEV_FIELD(dwPageNumber),  QV_PDEV_FIELD(dwPageRec56), QV_PDEV_FIELD(dwPageRec60),
    QV_PDEV_FIELD(dwPageRec64),   QV_PDEV_FIELD(dwPageRec68), QV_PDEV_FIELD(lPageRec0),
    QV_PDEV_FIELD(lPageRec4),     QV_PDEV_FIELD(lPageWidth),  QV_PDEV_FIELD(lPageHeight),
    QV_PDEV_FIELD(sPageKind),     QV_PDEV_FIELD(sSideIndicator), QV_PDEV_FIELD(dwDocPageCount),
    QV_PDEV_FIELD(dwPageRec32),
};

#undef QV_PDEV_FIELD
#undef QV_PDEV_TEXT

// Copies the carried fields and texts of `from` into `to`; everything else of `to` stays.
void CarryDeviceState(const OEMPDev& from, OEMPDev& to);

// Sets the fields of kClearedAtShowPage to 0.
void ClearPageRecord(OEMPDev& pdev);

}  // namespace qv::frame
