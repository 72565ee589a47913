#include "config/manual_duplex_checks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "config/app_flags.h"
#include "config/block.h"
#include "config/loader_context.h"
#include "config/printer_lists.h"
#include "device/printer_identity.h"
#include "devmode/value_tables.h"
#include "platform/spooler/spooler.h"
#include "platform/text/wide.h"

namespace qv::config {

namespace {

struct HalfForm {
  std::u16string_view large;
  std::u16string_view half;
};
constexpr HalfForm kHalfForms[] = {
    {u"A3", u"A4"},
    {u"A2", u"A3"},
    {u"CSHEET", u"11x17"},
    {u"B4", u"A4"},
    {u"11x17", u"LETTER"},
    {u"TABLOID", u"LETTER"},
    {u"8K 273x394 mm", u"16K 197x273 mm"},
    {u"8K 270x390 mm", u"16K 195x270 mm"},
    {u"8K 260x368 mm", u"16K 184x260 mm"},
    {u"8K", u"16K"},
};

constexpr std::size_t kFormNameUnits = 32;

void MarkManualDuplex(OEMPDev* pdev, OEMDevMode* devMode) {
  devMode->manualDuplex = 1;
  if (pdev != nullptr) pdev->bManualDuplexForMedia = 1;
}

bool Lists(const std::vector<DWORD>& values, DWORD value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Inches to two decimals, as the printed and re-read text gives them.
double Inches(LONG tenthsOfMillimetre) {
  char text[32];
  std::snprintf(text, sizeof text, "%1.2f", tenthsOfMillimetre / 254.0);
  return std::strtod(text, nullptr);
}

std::u16string ReadPrinterDataText(HANDLE printer, const WCHAR* name) {
  DWORD type = 0, needed = 0;
  if (GetPrinterDataW(printer, name, &type, nullptr, 0, &needed) != ERROR_MORE_DATA || needed == 0) return {};
  auto data = std::make_unique<BYTE[]>(needed + 2);
  std::memset(data.get(), 0, needed + 2);
  if (GetPrinterDataW(printer, name, &type, data.get(), needed, &needed) != ERROR_SUCCESS) return {};
  const auto* text = reinterpret_cast<const WCHAR*>(data.get());
  std::size_t n = 0;
  while (n < needed / 2 && text[n] != 0) ++n;
  return std::u16string(text, n);
}

DWORD ReadPrinterNumber(HANDLE printer, const WCHAR* name) {
  DWORD type = 0, value = 0, needed = 0;
  if (GetPrinterDataW(printer, name, &type, reinterpret_cast<LPBYTE>(&value), sizeof value, &needed) != ERROR_SUCCESS)
    return 0;
  return value;
}

bool IsUserFormForPaper(HANDLE printer, const DEVMODEW* publicDM) {
  auto printerName = qv::device::GetPrinterNameCopy(printer);
  if (!printerName) return false;
  DWORD sizeCount = 0, nameCount = 0;
  WORD* sizes = nullptr;
  WCHAR* names = nullptr;
  std::u16string paperName;
  if (BGetPaperSizeIndices(printerName->c_str(), nullptr, &sizeCount, &sizes) &&
      BGetPaperNames(printerName->c_str(), nullptr, &nameCount, &names) && nameCount > 0) {
    DWORD index = 0;
    for (DWORD i = 0; i < sizeCount && i < nameCount; ++i)
      if (sizes[i] == static_cast<WORD>(publicDM->dmPaperSize)) {
        index = i;
        break;
      }
    const WCHAR* name = names + index * 64;
    std::size_t n = 0;
    while (n < 64 && name[n] != 0) ++n;
    paperName.assign(name, n);
  }
  FreeBlock(sizes);
  FreeBlock(names);
  if (paperName.empty()) return false;
  std::vector<BYTE> storage;
  for (const FORM_INFO_1W& form : ReadForms(printer, storage))
    if (form.pName != nullptr && paperName == form.pName) return form.Flags == FORM_USER;
  return false;
}

}  // namespace

std::vector<FORM_INFO_1W> ReadForms(HANDLE printer, std::vector<BYTE>& storage) {
  DWORD needed = 0, returned = 0;
  EnumFormsW(printer, 1, nullptr, 0, &needed, &returned);
  if (needed == 0) return {};
  storage.assign(needed, 0);
  if (!EnumFormsW(printer, 1, storage.data(), needed, &needed, &returned)) return {};
  const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(storage.data());
  return std::vector<FORM_INFO_1W>(forms, forms + returned);
}

std::vector<DWORD> ReadPrinterDataList(HANDLE printer, const WCHAR* countName, const WCHAR* listName) {
  const DWORD count = ReadPrinterNumber(printer, countName);
  if (count == 0) return {};
  DWORD type = 0, needed = 0;
  if (GetPrinterDataW(printer, listName, &type, nullptr, 0, &needed) != ERROR_MORE_DATA || needed < sizeof(DWORD))
    return {};
  std::vector<DWORD> values((needed + 3) / 4);
  if (GetPrinterDataW(printer, listName, &type, reinterpret_cast<LPBYTE>(values.data()), needed, &needed) !=
      ERROR_SUCCESS)
    return {};
  values.resize(std::min<std::size_t>(count, needed / sizeof(DWORD)));
  return values;
}

bool HalfSizeForm(const std::vector<FORM_INFO_1W>& forms, LONG& paperLength, LONG& paperWidth) {
  WCHAR matched[kFormNameUnits] = {};
  for (const FORM_INFO_1W& form : forms)
    if (form.Size.cx / 100 == paperWidth && form.Size.cy / 100 == paperLength && form.pName != nullptr)
      qv::text::CopyBounded(matched, kFormNameUnits, form.pName);
  if (matched[0] == 0) return false;
  for (const HalfForm& pair : kHalfForms) {
    if (!SameText(matched, pair.large)) continue;
    for (const FORM_INFO_1W& form : forms)
      if (form.pName != nullptr && SameText(form.pName, pair.half)) {
        paperLength = form.Size.cy / 100;
        paperWidth = form.Size.cx / 100;
        return true;
      }
    return false;
  }
  return false;
}

int CheckCustomSizeRange(const std::vector<FORM_INFO_1W>& forms, const WCHAR* range, LONG paperLength,
                         LONG paperWidth) {
  if (range == nullptr) return kRangeInvalid;
  HalfSizeForm(forms, paperLength, paperWidth);
  const double width = Inches(paperWidth);
  const double length = Inches(paperLength);

  // Four decimal fractions separated by "x" and "_".
  double v[4] = {};
  std::string narrow;
  for (const WCHAR* p = range; *p != 0; ++p) narrow += *p < 0x80 ? static_cast<char>(*p) : '?';
  const char* p = narrow.c_str();
  for (double& value : v) {
    char* end = nullptr;
    value = std::strtod(p, &end);
    if (end == p) return kRangeInvalid;
    p = end;
    if (*p == 'x' || *p == 'X' || *p == '_') ++p;
  }
  const double a = v[0], b = v[1], c = v[2], d = v[3];
  if (a == 0 || b == 0 || c == 0 || d == 0 || a > b || c > d || a > c || b > d) return kRangeInvalid;
  return (a <= width && width <= c && b <= length && length <= d) ? kRangeFits : kRangeOutside;
}

int CheckCustomSizeRange(HANDLE printer, const WCHAR* range, const DEVMODEW* publicDM) {
  if (publicDM == nullptr) return kRangeInvalid;
  std::vector<BYTE> storage;
  return CheckCustomSizeRange(ReadForms(printer, storage), range, publicDM->dmPaperLength, publicDM->dmPaperWidth);
}

void CheckManualDuplexForForm(OEMPDev* pdev, OEMDevMode* devMode, const DEVMODEW* publicDM, HANDLE printer) {
  if (devMode == nullptr || publicDM == nullptr || printer == nullptr) return;
  if (devMode->manualDuplexAllowed != 1 || devMode->manualDuplex != 0 || devMode->duplex == DMDUP_SIMPLEX ||
      devMode->printOnPaper != 0)
    return;
  if (Lists(ReadPrinterDataList(printer, u"QVFormCount", u"QVFORMINFOREGDATA"),
            static_cast<DWORD>(static_cast<WORD>(publicDM->dmPaperSize)))) {
    MarkManualDuplex(pdev, devMode);
    return;
  }
  const DWORD rangeCount = ReadPrinterNumber(printer, u"QVCustomPaperSizeCount");
  if (rangeCount == 0) {
    if (IsUserFormForPaper(printer, publicDM)) MarkManualDuplex(pdev, devMode);
    return;
  }
  const std::u16string ranges = ReadPrinterDataText(printer, u"QVCustomPaperSizeDimensions");
  std::vector<BYTE> storage;
  const std::vector<FORM_INFO_1W> forms = ReadForms(printer, storage);
  std::size_t start = 0;
  for (DWORD i = 0; i < rangeCount && start <= ranges.size(); ++i) {
    std::size_t end = ranges.find(u'^', start);
    if (end == std::u16string::npos) end = ranges.size();
    const std::u16string range = ranges.substr(start, end - start);
    if (CheckCustomSizeRange(forms, range.c_str(), publicDM->dmPaperLength, publicDM->dmPaperWidth) ==
        kRangeOutside) {
      MarkManualDuplex(pdev, devMode);
      return;
    }
    start = end + 1;
  }
}

void CheckManualDuplexForMedia(OEMPDev* pdev, OEMDevMode* devMode, const DEVMODEW* publicDM, HANDLE printer) {
  if (devMode == nullptr || publicDM == nullptr || printer == nullptr) return;
  if (devMode->manualDuplexAllowed != 1 || devMode->manualDuplex != 0 || devMode->duplex == DMDUP_SIMPLEX) return;
  const std::vector<DWORD> media = ReadPrinterDataList(printer, u"QVMediaTypeCountRegKey", u"QVMediaTypeInfoRegKey");
  if (media.empty()) return;
  const DWORD used[] = {publicDM->dmMediaType, devMode->paperBMedia, devMode->paperCMedia, devMode->paperEMedia,
                        devMode->paperFMedia, devMode->paperGMedia};
  for (DWORD type : used)
    if (Lists(media, type)) {
      MarkManualDuplex(pdev, devMode);
      return;
    }
}

void CheckConstrainedForms(OEMPDev* pdev, const DEVMODEW* publicDM, HANDLE printer) {
  if (pdev == nullptr || publicDM == nullptr || printer == nullptr) return;
  if (Lists(ReadPrinterDataList(printer, u"QVConstraintFormCount", u"QVCONSTRAINTFORMINFOREGDATA"),
            static_cast<DWORD>(static_cast<WORD>(publicDM->dmPaperSize))))
    pdev->bAlternateLetterHead = 0;
}

bool CanSpoolRaw(DEVOBJ* pdevobj) {
  const auto* pdev = pdevobj ? static_cast<const OEMPDev*>(pdevobj->pdevOEM) : nullptr;
  const DEVMODEW* publicDM = pdevobj ? pdevobj->pPublicDM : nullptr;
  if (pdev != nullptr && publicDM != nullptr &&
      (pdev->iCustomRangeMin / 100 < publicDM->dmPaperWidth || pdev->iCustomRangeMax / 100 < publicDM->dmPaperLength))
    return false;
  CTarvelAppFlags* flags = GetAppFlags();
  const DWORD appFlags = flags ? GetFlags(*flags) : 0;
  return (appFlags & (kAppFlagNoRawSpool2 | kAppFlagNoRawSpool)) == 0;
}

bool IsBackSideTurned(const OEMPDev* pdev, const OEMDevMode* devMode) {
  if (pdev == nullptr || devMode == nullptr) return false;
  const int n = NupPlacementPages(devMode->pagesPerSheet);
  if (n == 2 && devMode->booklet != 0) return false;
  const bool twoOrSix = n == 2 || n == 6;
  const bool portraitAnswer = devMode->flipUp == 0 ? !twoOrSix : twoOrSix;
  if (pdev->sOrientation == DMORIENT_PORTRAIT) return portraitAnswer;
  if (pdev->sOrientation == DMORIENT_LANDSCAPE) return !portraitAnswer;
  return false;
}

void FillManualDuplexData(BYTE* output, BOOL rotated, const OEMPDev* pdev, const OEMDevMode* devMode) {
  if (output == nullptr || pdev == nullptr || devMode == nullptr) return;
  auto put = [output](std::size_t offset, DWORD value) { std::memcpy(output + offset, &value, sizeof value); };
  for (std::size_t i = 0; i < 6; ++i) put(kDuplexOffsetPairs + 4 * i, 0);
  put(kDuplexWanted, 0);
  put(kDuplexCleared, 0);
  if (devMode->manualDuplex != 1 && pdev->bManualDuplexForMedia != 1) return;
  put(kDuplexWanted, 1);
  put(kDuplexModal, pdev->bManualDuplexDialogModal);
  put(kDuplexEvenFirst, pdev->bManualDuplexEvenFirst);
  // Each group holds four pairs: face down unturned, face down turned, face up unturned, face up turned.
  const bool faceUp = devMode->faceUpOutput == 1 || devMode->faceUpOutputAlt != 0;
  const int pair = (faceUp ? 2 : 0) + (rotated ? 1 : 0);
  for (int group = 0; group < 3; ++group) {
    put(kDuplexOffsetPairs + 8 * group, static_cast<DWORD>(devMode->manualDuplexOffsets[group * 8 + pair * 2]));
    put(kDuplexOffsetPairs + 8 * group + 4, static_cast<DWORD>(devMode->manualDuplexOffsets[group * 8 + pair * 2 + 1]));
  }
}

}  // namespace qv::config
