#include "inject/page_device.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "config/block.h"
#include "config/printer_lists.h"
#include "devmode/value_ranges.h"
#include "device/driver_environment.h"
#include "device/printer_identity.h"
#include "inject/device_facts.h"
#include "inject/fragment.h"
#include "inject/outside_text.h"
#include "platform/ddk/devmode.h"
#include "platform/registry/registry.h"
#include "platform/text/case.h"

namespace qv::inject {
namespace {

// The device state and the public device mode every writer here needs; null members when
// the device object lacks them.
struct Device {
  OEMPDev* pdev = nullptr;
  DEVMODEW* dm = nullptr;
  explicit operator bool() const { return pdev != nullptr && dm != nullptr; }
};

Device DeviceOf(DEVOBJ* pdevobj) {
  if (pdevobj == nullptr) return {};
  return {PDevOf(pdevobj), pdevobj->pPublicDM};
}

template <size_t Size>
void Write(DEVOBJ* pdevobj, const Fragment<Size>& fragment) {
  WriteThroughHelper(PDevOf(pdevobj)->pOEMHelp, pdevobj, fragment);
}

void WriteText(DEVOBJ* pdevobj, std::string_view text) {
  Fragment<1000> f;
  f.Append(text);
  Write(pdevobj, f);
}

bool IsManualDuplex(const OEMPDev& pdev, const OEMDevMode& devmode) {
  return devmode.manualDuplex == 1 || pdev.bManualDuplexForMedia == 1;
}

bool IsMultiFunctionPrinter(DEVOBJ* pdevobj) {
  const auto productClass = FeatureOption(pdevobj, u"ProductClass");
  return OptionIs(productClass, u"CanonMFD") || OptionIs(productClass, u"QVMFD");
}

// --- Media type -------------------------------------------------------------------------------

constexpr size_t kMediaNameUnits = 64;

// The user's list of user-defined media as it is stored: entries separated by zeros, ending at
// an empty entry. Empty when there is no preset key, no value or an empty value.
std::u16string ReadUserDefinedMedia(HANDLE printer) {
  HKEY preset = qv::device::OpenPresetUserKey(printer, false, nullptr);
  if (preset == nullptr) return {};
  HKEY bidi = nullptr;
  const LONG opened = RegCreateKeyExW(preset, u"QVBIDIInfo", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                      nullptr, &bidi, nullptr);
  RegCloseKey(preset);
  if (opened != ERROR_SUCCESS) return {};
  std::u16string list;
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(bidi, u"UserDefinedMedia", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size != 0) {
    // One unit more than the value, zero-filled, so the last entry always ends.
    const size_t units = size / sizeof(WCHAR) + 1;
    std::unique_ptr<WCHAR[]> buffer(new (std::nothrow) WCHAR[units + 1]());
    if (buffer != nullptr &&
        RegQueryValueExW(bidi, u"UserDefinedMedia", nullptr, &type, reinterpret_cast<BYTE*>(buffer.get()), &size) ==
            ERROR_SUCCESS) {
      list.assign(buffer.get(), units);
    }
  }
  RegCloseKey(bidi);
  return list;
}

bool IsUserDefinedMedia(std::u16string_view list, std::u16string_view name) {
  size_t at = 0;
  while (at < list.size() && list[at] != 0) {
    const size_t end = std::min(list.find(u'\0', at), list.size());
    if (qv::text::EqualsNoCase(list.substr(at, end - at), name)) return true;
    at = end + 1;
  }
  return false;
}

void WriteMediaTypeRequest(DEVOBJ* pdevobj, std::string_view utf8Name) {
  Fragment<256> media;
  // Outside text: the printer's media name goes in as a PostScript string body.
  if (!media.Format("<</ManualFeed false /MediaType (%s)>> setpagedevice\r\n", PostScriptStringBody(utf8Name).c_str()))
    return;  // the pair is left out rather than written with a cut name
  Fragment<256> deferred;
  deferred.Append("<</DeferredMediaSelection true>> setpagedevice\r\n");
  Write(pdevobj, deferred);
  Write(pdevobj, media);
}

// The platform's list blocks, released on every path.
struct ListBlocks {
  DWORD* ids = nullptr;
  WCHAR* names = nullptr;
  ~ListBlocks() {
    qv::config::FreeBlock(ids);
    qv::config::FreeBlock(names);
  }
};

// --- Numbers ----------------------------------------------------------------------------------

// The integer part of a float, truncated toward zero; a value that has none in range (or NaN)
// gives INT_MIN, as the processor's conversion does.
int TruncatedInt(float value) {
  if (!(value > -2147483649.0f && value < 2147483648.0f)) return INT_MIN;
  return static_cast<int>(value);
}

std::string ShiftText(int64_t amount) { return std::to_string(amount) + ".0"; }

// One side of the image shift: "<</ImageShift<Side> true ... >> >> setpagedevice ".
void AppendShiftSide(Fragment<1000>& f, std::string_view opening, std::string_view side, int64_t x, int64_t y,
                     bool reduceToFit) {
  const std::string sideName(side);
  f.Append(opening);
  if (x != 0) {
    f.Append("<</Shift" + sideName + "X ");
    f.Append(ShiftText(x));
  }
  if (y != 0) {
    f.Append(x == 0 ? "<</Shift" + sideName + "Y " : " /Shift" + sideName + "Y ");
    f.Append(ShiftText(y));
  }
  f.Append(reduceToFit ? " /ShiftReduceToFit true" : " /ShiftReduceToFit false");
  f.Append(" /Type 8 >> >> setpagedevice ");
}

}  // namespace

void WriteStapleOrientation(DEVOBJ* pdevobj, OEMDevMode* devmode) {
  const Device d = DeviceOf(pdevobj);
  if (!d || devmode == nullptr) return;
  static constexpr std::u16string_view kStapling[] = {
      u"None",        u"1leftparallel",   u"1diagonal",       u"2parallel",   u"3parallel",       u"6parallel",
      u"Custom",      u"1left",           u"1right",          u"2left",       u"2right",          u"2top",
      u"3top",        u"2topRV7070",      u"1parallelRV7070", u"1diagonalRV7070", u"2leftRV7070", u"3parallelRV7070",
      u"3topRV7070",  u"1rightparallel",  u"3right",          u"1parallel"};
  const auto staple = FeatureOption(pdevobj, u"StapleLocation");
  bool known = false;
  for (const auto keyword : kStapling) known = known || OptionIs(staple, keyword);
  if (!known) return;

  const bool rotating = IsRotatingNup(PagesPerSheet(devmode->pagesPerSheet));
  const bool landscape = (d.dm->dmOrientation == DMORIENT_LANDSCAPE && !rotating) ||
                         (d.dm->dmOrientation == DMORIENT_PORTRAIT && rotating);
  Fragment<1000> f;
  f.Append("currentpagedevice /MediaProcessing known {");
  if (landscape) {
    f.Append("<</MediaProcessingDetails << /Type 8 /ImageOrientation 1>> >> setpagedevice}");
    f.Append("{<< /StapleDetails<< /Type 8 /Portrait false>> >> setpagedevice} ifelse");
  } else {
    f.Append("<</MediaProcessingDetails << /Type 8 /ImageOrientation 0>> >> setpagedevice}");
    f.Append("{<< /StapleDetails<< /Type 8 /Portrait true>> >> setpagedevice} ifelse");
  }
  f.Append("\r\n");
  Write(pdevobj, f);
}

void WriteMediaType(DEVOBJ* pdevobj) {
  const Device d = DeviceOf(pdevobj);
  if (!d) return;
  const std::u16string userMedia = ReadUserDefinedMedia(pdevobj->hPrinter);
  if (userMedia.empty() || userMedia[0] == 0) return;
  const auto printer = qv::device::GetPrinterNameCopy(pdevobj->hPrinter);
  if (!printer) return;
  ListBlocks lists;
  DWORD idCount = 0, nameCount = 0;
  if (qv::config::BGetMediaTypeIndices(printer->c_str(), &idCount, &lists.ids) != 1 ||
      qv::config::BGetMediaTypeNames(printer->c_str(), &nameCount, &lists.names) != 1 || idCount != nameCount ||
      idCount == 0) {
    return;
  }
  for (DWORD i = 0; i < idCount; ++i) {
    if (lists.ids[i] != d.dm->dmMediaType) continue;
    // A name fills its 64 units without a terminator when it is that long.
    const WCHAR* slot = lists.names + i * kMediaNameUnits;
    size_t length = 0;
    while (length < kMediaNameUnits && slot[length] != 0) ++length;
    const std::u16string_view name(slot, length);
    if (name == u" " || !IsUserDefinedMedia(userMedia, name)) continue;
    if (const auto utf8 = Utf8Of(name)) WriteMediaTypeRequest(pdevobj, *utf8);
  }
}

void WriteScaleValue(DEVOBJ* pdevobj, OEMDevMode* devmode) {
  // A percentage out of range (0, or past what an int prints) is taken as no scaling.
  if (!DeviceOf(pdevobj) || devmode == nullptr || UsableScalePercent(*devmode) == 100) return;
  Fragment<256> f;
  f.Format("/qvicdscalevalue %d def\r\n", static_cast<int>(devmode->scalePercent));
  Write(pdevobj, f);
}

int CustomSizePoints(DWORD micrometres) {
  const float points = static_cast<float>(micrometres) / 25400.0f * 72.0f;
  const int tenths = TruncatedInt(points * 10.0f);
  return static_cast<int>(tenths % 10 >= 4 ? std::ceil(points) : std::floor(points));
}

void WriteCustomPageSize(DEVOBJ* pdevobj, OEMDevMode* devmode) {
  if (!DeviceOf(pdevobj) || devmode == nullptr) return;
  if (!OptionIs(FeatureOption(pdevobj, u"QVPSAutoScaling"), u"QVCustomPaperSize")) return;
  Fragment<1000> f;
  f.Format("/qvcustomwidth %d def\r\n /qvcustomheight %d def\r\n", CustomSizePoints(devmode->customWidth),
           CustomSizePoints(devmode->customHeight));
  Write(pdevobj, f);
}

void WriteImageShift(DEVOBJ* pdevobj, OEMDevMode* devmode) {
  if (!DeviceOf(pdevobj) || devmode == nullptr) return;
  // Doubled in 64 bits, so that no amount overflows.
  const int64_t sign = devmode->booklet != 0 ? -2 : 2;
  const int64_t fx = sign * devmode->shiftFrontX, fy = sign * devmode->shiftFrontY;
  const int64_t bx = sign * devmode->shiftBackX, by = sign * devmode->shiftBackY;
  const bool reduceToFit = devmode->shiftReduceToFit != 0;
  Fragment<1000> f;
  if (devmode->shiftFront != 0 && (fx != 0 || fy != 0))
    AppendShiftSide(f, "<</ImageShiftFront true /ImageShiftDetails ", "Front", fx, fy, reduceToFit);
  if (devmode->shiftBack != 0 && (bx != 0 || by != 0))
    AppendShiftSide(f, "<</ImageShiftBack true /ImageShiftDetails ", "Back", bx, by, reduceToFit);
  f.Append("\r\n");
  Write(pdevobj, f);
}

void WriteFoldAdjustments(DEVOBJ* pdevobj, OEMDevMode* devmode) {
  if (!DeviceOf(pdevobj) || devmode == nullptr) return;
  // The second unit counts 250 steps, not 254, per unit.
  const float factor = devmode->foldAdjustUnit == 0 ? 10.0f : 250.0f;
  const struct {
    const char* label;
    float value;
    const char* end;
  } adjustments[] = {{"FLD01", devmode->foldAdjust1, "\r\n"}, {"FLD02", devmode->foldAdjust2, "\r\n\n"}};
  for (const auto& a : adjustments) {
    const float product = a.value * factor;
    Fragment<1000> f;
    f.Format("<</MediaProcessingAdjustment (%s:%s%d) >> setpagedevice%s", a.label, product >= 0.0f ? "+" : "",
             TruncatedInt(product), a.end);
    Write(pdevobj, f);
  }
}

void ApplyFinishingOrientation(DEVOBJ* pdevobj, OEMDevMode* devmode) {
  const Device d = DeviceOf(pdevobj);
  if (!d || devmode == nullptr) return;
  const bool mfp = IsMultiFunctionPrinter(pdevobj);
  const auto staple = FeatureOption(pdevobj, mfp ? u"CNStaple" : u"StapleLocation");
  const auto punch = FeatureOption(pdevobj, mfp ? u"CNPunching" : u"Punching");
  const auto fold = FeatureOption(pdevobj, mfp ? u"CNFolding" : u"Folding");
  if (!staple && !punch && !fold) return;
  const bool finishing = (staple && !OptionIs(staple, u"NONE")) || (punch && !OptionIs(punch, u"NONE")) ||
                         OptionIs(fold, u"ZOnL") || OptionIs(fold, u"ZOnR");
  if (d.dm->dmOrientation == DMORIENT_PORTRAIT && IsRotatingNup(PagesPerSheet(devmode->pagesPerSheet)) &&
      devmode->booklet == 0 && finishing) {
    devmode->rotate180 = devmode->rotate180 != 1 ? 1 : 0;
  }
}

void WriteTumble(DEVOBJ* pdevobj) {
  const Device d = DeviceOf(pdevobj);
  if (!d) return;
  if (d.dm->dmDuplex == DMDUP_VERTICAL) WriteText(pdevobj, "<< /Tumble true >> setpagedevice\r\n");
  if (d.dm->dmDuplex == DMDUP_HORIZONTAL) WriteText(pdevobj, "<< /Tumble false >> setpagedevice \r\n");
}

void WriteDuplex(DEVOBJ* pdevobj, OEMDevMode* devmode) {
  const Device d = DeviceOf(pdevobj);
  if (!d || devmode == nullptr) return;
  if (d.pdev->iSpoolDatatype != 2 || d.dm->dmDuplex == DMDUP_SIMPLEX || PagesPerSheet(devmode->pagesPerSheet) != 1)
    return;
  if (d.pdev->dwPageCount == 0) d.pdev->sOrientation = d.dm->dmOrientation;
  devmode->orientation = d.dm->dmOrientation;
  const SHORT first = d.pdev->sOrientation;
  if (devmode->flipUp == 0 && first == DMORIENT_PORTRAIT) d.dm->dmDuplex = DMDUP_VERTICAL;
  if (devmode->flipUp == 0 && first == DMORIENT_LANDSCAPE) d.dm->dmDuplex = DMDUP_HORIZONTAL;
  if (devmode->flipUp == 1 && first == DMORIENT_PORTRAIT) d.dm->dmDuplex = DMDUP_HORIZONTAL;
  if (devmode->flipUp == 1 && first == DMORIENT_LANDSCAPE) d.dm->dmDuplex = DMDUP_VERTICAL;
  if (d.dm->dmDuplex == DMDUP_VERTICAL) WriteText(pdevobj, "<</Duplex true /Tumble false >> setpagedevice\r\n");
  if (d.dm->dmDuplex == DMDUP_HORIZONTAL) WriteText(pdevobj, "<</Duplex true /Tumble true >> setpagedevice \r\n");
}

bool IsPageRotated180(DEVOBJ* pdevobj, OEMDevMode* devmode) {
  const Device d = DeviceOf(pdevobj);
  if (!d || devmode == nullptr) return false;
  const int n = PagesPerSheet(devmode->pagesPerSheet);
  const bool rotating = IsRotatingNup(n);
  // On a rotating N-up the sheet is turned, except for a 2-up booklet.
  const bool rotatingSheet = rotating && !(n == 2 && devmode->booklet != 0);
  bool rotated = false;
  if (IsManualDuplex(*d.pdev, *devmode) && d.pdev->bManualDuplexFirstPass != 0) {
    const bool flipped = devmode->flipUp != 0;
    if (d.pdev->sOrientation == DMORIENT_PORTRAIT) rotated = flipped ? rotatingSheet : !rotating;
    if (d.pdev->sOrientation == DMORIENT_LANDSCAPE) rotated = flipped ? !rotating : rotatingSheet;
  }
  return devmode->rotate180 != 0 ? !rotated : rotated;
}

void WriteCanonCollate(DEVOBJ* pdevobj) {
  const Device d = DeviceOf(pdevobj);
  if (!d || !IsMultiFunctionPrinter(pdevobj) || d.dm->dmCollate != 0 || d.dm->dmCopies != 1) return;
  const auto staple = FeatureOption(pdevobj, u"CNStaple");
  if (!staple || OptionIs(staple, u"None")) return;
  WriteText(pdevobj, "<</Collate true>> setpagedevice\r\n");
}

void WriteLastPageFlag(DEVOBJ* pdevobj) {
  const Device d = DeviceOf(pdevobj);
  if (!d) return;
  WriteText(pdevobj, d.pdev->bLastPage != 0 ? "/QVLastPage true def\r\n " : "/QVLastPage false def\r\n ");
}

void WritePlainNupDefinition(DEVOBJ* pdevobj, OEMDevMode* devmode) {
  const Device d = DeviceOf(pdevobj);
  if (!d || devmode == nullptr) return;
  if (!IsManualDuplex(*d.pdev, *devmode) || d.pdev->bManualDuplexFirstPass != 0 ||
      PagesPerSheet(devmode->pagesPerSheet) == 1 || devmode->booklet != 0)
    return;
  WriteText(pdevobj, "/definenup {/LH/nupshowpage ld \r\nnupv astore !/pgx_nup 0 store/pgy_nup 0 store } def\r\n");
}

}  // namespace qv::inject
