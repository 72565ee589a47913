// The resolution of very large pages: a page whose larger side comes to more than 32767 dots
// cannot be rendered by the core driver, so the print quality is lowered for it.
#include <cmath>
#include <memory>

#include "devmode_operations/incoming_record.h"
#include "devmode_operations/post_merge.h"
#include "platform/ddk/spooler_records.h"
#include "platform/spooler/spooler.h"

namespace qv::devmode {

namespace {

// Ceiling of thousandths of a millimetre in tenths.
LONG TenthsOf(LONG thousandths) { return thousandths > 0 ? (thousandths + 99) / 100 : thousandths / 100; }

float DotsOf(LONG width, LONG height, SHORT quality) {
  const float w = std::trunc(static_cast<float>(width) / 254.0f * quality);
  const float h = std::trunc(static_cast<float>(height) / 254.0f * quality);
  return w > h ? w : h;
}

struct Forms {
  std::unique_ptr<BYTE[]> block;
  DWORD count = 0;
  const FORM_INFO_1W* At(LONG index) const {
    if (index < 0 || static_cast<DWORD>(index) >= count) return nullptr;
    return reinterpret_cast<const FORM_INFO_1W*>(block.get()) + index;
  }
};

Forms ReadForms(HANDLE printer) {
  Forms forms;
  DWORD needed = 0, returned = 0;
  if (EnumFormsW(printer, 1, nullptr, 0, &needed, &returned) || needed == 0) return forms;
  forms.block.reset(new (std::nothrow) BYTE[needed]());
  if (!forms.block || !EnumFormsW(printer, 1, forms.block.get(), needed, &needed, &returned)) return Forms{};
  forms.count = returned;
  return forms;
}

}  // namespace

SHORT LimitLargePageQuality(LONG width, LONG height, SHORT quality) {
  SHORT q = quality;
  while (DotsOf(width, height, q) > kMaxLargePageDots) {
    q = static_cast<SHORT>(q / 2);
    if (q <= 150) break;
  }
  return q;
}

// The form of the job's paper (dmPaperSize), or, for programs with flag 0x100 whose record asks
// for another user form, that form; without one the public paper dimensions.
void LimitLargePageResolution(const IncomingRecord& in, const OEMDMPARAM& param) {
  constexpr DWORD kFlagLargePageForm = 0x00000100;
  DEVMODEW* pub = param.pPublicDMIn;
  if (!pub) return;
  const Forms forms = pub->dmPaperSize != 0 ? ReadForms(param.hPrinter) : Forms{};
  const FORM_INFO_1W* form = nullptr;
  if (pub->dmPaperSize != 0 && pub->dmPaperSize < 256) form = forms.At(pub->dmPaperSize - 1);
  if (form) {
    const SHORT paperSize = in.Field<SHORT>(offsetof(OEMDevMode, paperSize));
    const bool printOnOtherPaper = in.Field<DWORD>(offsetof(OEMDevMode, printOnPaper)) == 1 &&
                                   in.Field<LONG>(offsetof(OEMDevMode, printOnPaperSize)) != paperSize;
    const FORM_INFO_1W* userForm = forms.At(static_cast<LONG>(paperSize) - 1);
    if ((in.Field<DWORD>(offsetof(OEMDevMode, appFlags)) & kFlagLargePageForm) && paperSize != pub->dmPaperSize &&
        !printOnOtherPaper && userForm && userForm->Flags == FORM_USER) {
      form = userForm;
    }
  }
  const LONG width = form ? TenthsOf(form->Size.cx) : pub->dmPaperWidth;
  const LONG height = form ? TenthsOf(form->Size.cy) : pub->dmPaperLength;
  if (width == 0 || height == 0) return;
  const SHORT q = LimitLargePageQuality(width, height, pub->dmPrintQuality);
  for (DEVMODEW* dm : {param.pPublicDMIn, param.pPublicDMOut}) {
    if (!dm) continue;
    dm->dmPrintQuality = q;
    dm->dmYResolution = q;
  }
}

}  // namespace qv::devmode
