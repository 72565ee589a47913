#include "watermark/definitions.h"

#include "inject/device_facts.h"
#include "inject/page_device.h"
#include "platform/kernel/locale.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "watermark/colors.h"
#include "watermark/screens.h"
#include "watermark/stored_names.h"

namespace qv::watermark {
namespace {

// Turns the page by half a turn about its centre (used where the page is turned and the
// procedures draw in a fresh matrix).
constexpr std::string_view kHalfTurn =
    "180 neg rotate currentpagedevice /PageSize get aload pop pop neg 0 translate\r\n "
    "0 currentpagedevice /PageSize get aload pop exch pop neg translate\r\n";

// The font of the current stored string: its font name as a font of the core driver's prolog
// (mF, mFS) scaled to QVWMSize with the shear, or, for a font without a 256-entry encoding, by
// selectfont.
constexpr std::string_view kFontSelection =
    "qvupdateid QVFontPrintbuff cvn cvx exec findfont dup /Encoding known {/Encoding get length 256 eq {F /QVnewID 0 "
    "/256 true qvmakesetfont}\r\n";
constexpr std::string_view kFontSelectionEnd = " {F /QVnewID 0 /0 false qvmakesetfont}ifelse}{pop qvsetfont}ifelse \r\n";
constexpr std::string_view kFontSelectionLoopEnd =
    " {F /QVnewID 0 /0 false qvmakesetfont }ifelse}{pop qvsetfont}ifelse \r\n";

// Shows the string on the stack, thickened when the captured text used simulated bold.
constexpr std::string_view kShow = " currentdict /qvsbused known {qvsbused {qvbold}{show}ifelse}{show}ifelse\r\n";

constexpr std::string_view kPageSize = "currentpagedevice /PageSize get aload pop ";

// The colour components of the watermark, "%1.2f" each, blank between.
void AppendComponents(const WatermarkPage& page, DefinitionText& out) {
  const Rgb rgb = WatermarkColor(page.dm.wmColorIndex);
  out.Format("%1.2f %1.2f %1.2f", static_cast<double>(rgb.red), static_cast<double>(rgb.green),
             static_cast<double>(rgb.blue));
}

ScreenSet ScreenSetOf(const WatermarkPage& page) {
  if (page.pdev.bWMIntegerPatternSpace) return ScreenSet::kInteger;
  // Unlike the colour of the text, the screen does not look at the job's dmColor.
  if (page.dm.colorMode == 1 || page.dm.wmColorIndex == 0) return ScreenSet::kGrey;
  return ScreenSet::kColour;
}

// Four lines of eight bytes in lower-case hexadecimal, CR LF between lines.
void AppendMask(const Screen& screen, DefinitionText& out) {
  char text[4 * 25];
  size_t n = 0;
  for (int i = 0; i < 32; ++i) {
    const uint16_t row = screen.rows[i / 2];
    const unsigned byte = i % 2 == 0 ? row >> 8 : row & 0xFFu;
    static constexpr char kHex[] = "0123456789abcdef";
    text[n++] = kHex[byte >> 4];
    text[n++] = kHex[byte & 0xF];
    if (i == 31) break;
    if (i % 8 == 7) {
      text[n++] = '\r';
      text[n++] = '\n';
    } else {
      text[n++] = ' ';
    }
  }
  out.Append({text, n});
}

// The two procedures that place and clip one half of a booklet sheet.
void AppendBookletPositions(const WatermarkPage& page, DefinitionText& out) {
  const BookletClip clip = ComputeBookletClip(page);
  const bool mirror = page.dm.mirrorImage != 0;
  const bool backHalfFirst = page.pub.dmDuplex == DMDUP_VERTICAL && page.pdev.dwPageCount % 2 == 1 &&
                             page.pdev.sSideIndicator != 1 && page.pdev.sSideIndicator != 2;
  const std::string_view first = backHalfFirst ? "/QvwatermarkPosition2 { " : "/QvwatermarkPosition1 { ";
  const std::string_view second = backHalfFirst ? "/QvwatermarkPosition1 { " : "/QvwatermarkPosition2 { ";

  out.Append(first);
  out.Append("\r\n");
  out.Append(kPageSize);
  out.Append(mirror ? "2 div exch neg 2 div exch dup 2 div add translate" : "2 div exch 2 div exch dup 2 div add translate");
  out.Append("\r\n");
  out.Format(" [ %d %d ] aload pop exch 2 div neg exch 2 div 2 div neg \r\n", clip.width, clip.height);
  out.Format(" [ %d %d ] aload pop 2 div rectclip \r\n", clip.width, clip.height);
  out.Append("} def \r\n");

  out.Append(second);
  out.Append("\r\n");
  out.Append(kPageSize);
  out.Append(mirror ? "exch neg 2 div exch 2 div 2 div translate" : "exch 2 div exch 2 div 2 div translate");
  out.Append("\r\n");
  out.Format(" [ %d %d ] aload pop exch 2 div neg exch 2 div 2 div neg \r\n", clip.width, clip.height);
  out.Format(" [ %d %d ] aload pop 2 div rectclip\r\n", clip.width, clip.height);
  out.Append("} def \r\n");
}

// Moves the origin to the middle of the area that the scaled page covers and clips to it.
void AppendScaledPlacement(const WatermarkPage& page, DefinitionText& out) {
  const double f = ScaleFactorOf(page);
  out.Append(kPageSize);
  out.Format("%f mul exch %f mul exch 2 div exch 2 div exch \r\n", f, 1.0);
  if (page.dm.mirrorImage != 0) out.Append("exch currentpagedevice /PageSize get aload pop pop sub exch\r\n");
  out.Append(IsPortraitSheet(page) ? "currentpagedevice /PageSize get aload pop exch pop exch sub translate" : " translate");
  out.Append("\r\n");
  out.Append(kPageSize);
  out.Format("%f mul exch %f mul exch 2 div neg exch 2 div neg exch \r\n", f, f);
  out.Append(kPageSize);
  out.Format("%f mul exch %f mul exch rectclip \r\n", f, f);
}

void AppendPatternColour(const WatermarkPage& page, DefinitionText& out) {
  if (IsGreyWatermark(page)) {
    out.Append("0.0");
  } else {
    AppendComponents(page, out);
  }
  out.Append(" QVWMPattern setpattern");
}

// The buffers that name the current stored string and its font (stored_names.h).
void AppendStoredNameBuffers(DefinitionText& out) {
  out.Append("/printbuff ");
  out.Append(kStoredTextName);
  out.Append(" def\r\n");
  out.Append("/QVFontPrintbuff ");
  out.Append(kStoredFontName);
  out.Append(" def \r\n");
}

// Replays the stored strings, centred on the origin, turned by QVWMAngle.
void AppendDrawing(const WatermarkPage& page, float size, DefinitionText& out) {
  out.Append("QVWMAngle rotate \r\n");
  AppendStoredNameBuffers(out);
  out.Append("/qvindex 0 def\r\n");
  out.Append("/qvdx 1 def\r\n");
  out.Append("/qvbold { 1 copy 2 copy gsave qvdx 0 rmoveto show ");
  out.Append(" grestore  gsave 0 qvdx rmoveto show grestore gsave qvdx qvdx rmoveto show grestore show } def \r\n");
  out.Format("/qvfinalshear { qvshear 0 eq {0}{ %f}ifelse} def\r\n", static_cast<double>(WatermarkShear(page, size)));
  out.Append(kSetIndexDefinition);
  out.Append("/qvupdateid {QVFontPrintbuff qvindex qvsetindex pop } def \r\n");
  out.Append("/qvupdatemacro { printbuff qvindex qvsetindex pop } def\r\n");
  out.Append("/qvmakesetfont {qvupdateid QVFontPrintbuff cvn cvx exec mF /QVfont QVnewID [QVWMSize 0 ");
  out.Append(" qvfinalshear QVWMSize 0 0 ] mFS QVfont setfont }def \r\n");
  out.Append("/qvsetfont { qvupdateid QVFontPrintbuff cvn cvx exec QVWMSize selectfont } def \r\n");
  out.Append("/Xdisplacment 0 def\r\n");

  // The width of the whole text, so that it can be centred.
  out.Append("qvcount{\r\n");
  out.Append(kFontSelection);
  out.Append(kFontSelectionEnd);
  out.Append("/Xdisplacment qvupdatemacro printbuff cvn cvx exec stringwidth pop Xdisplacment add def\r\n");
  out.Append("/qvindex qvindex 1 add def\r\n");
  out.Append("} repeat\r\n");
  out.Append("/qvindex qvindex qvcount sub def\r\n");
  AppendStoredNameBuffers(out);

  // The first string starts half the width to the left and a quarter of the size down.
  out.Append(kFontSelection);
  out.Append(kFontSelectionEnd);
  out.Append("qvupdatemacro printbuff cvn cvx exec stringwidth 2 div neg exch 2 div neg exch QVWMSize .25 mul sub \r\n");
  out.Append("exch pop Xdisplacment 2 div neg exch moveto\r\n");
  out.Append("WaterMarkColor\r\n");
  AppendPatternColour(page, out);
  out.Append("\r\n");
  out.Append("printbuff cvn cvx exec ");
  out.Append(kShow);
  out.Append("/qvindex qvindex 1 add def\r\n");

  // The others follow where the previous one ended.
  out.Append("/qvcountnew qvcount 1 sub def\r\n");
  out.Append("qvcountnew {\r\n");
  out.Append(kFontSelection);
  out.Append(kFontSelectionLoopEnd);
  out.Append("currentpoint moveto \r\n");
  out.Append("WaterMarkColor\r\n");
  AppendPatternColour(page, out);
  out.Append(" \r\n");
  out.Append("qvupdatemacro printbuff cvn cvx exec ");
  out.Append(kShow);
  out.Append("/qvindex qvindex 1 add def\r\n");
  out.Append("} repeat\r\n");
  out.Append("grestore\r\n");
  out.Append("} def\r\n");
}

}  // namespace

void AppendSizeColourAndAngles(const WatermarkPage& page, DefinitionText& out) {
  const bool booklet = IsBooklet(page);
  // The booklet halves are placed from the matrix in force when the page begins.
  if (booklet) out.Append("/WMMatrix [ 0 0 0 0 0 0 ] currentmatrix def\r\n");

  out.Append("/QVDrawWaterMarkFirst {\r\n");
  out.Format("/QVWMSize %d def\r\n", ComputeWatermarkSize(page).written);
  out.Append("/WaterMarkColor {");
  if (IsGreyWatermark(page)) {
    out.Append("0.0 setgray} bind def");
  } else {
    AppendComponents(page, out);
    out.Append(" setrgbcolor} bind def");
  }
  out.Append("\r\n");
  out.Append("} def\r\n");

  const WatermarkAngles angles = ComputeWatermarkAngles(page);
  out.Append("/QVWMAngleForPortrait { \r\n");
  out.Format("/QVWMAngle %d def\r\n", angles.portrait);
  out.Append("} def\r\n");
  out.Append("/QVWMAngleForLandscape {\r\n");
  out.Format("/QVWMAngle %d def\r\n", angles.landscape);
  out.Append("} def\r\n");

  out.Append("/QVWatermarklast { \r\n");
  out.Append("gsave\r\n");
  if (booklet) {
    out.Append("WMMatrix setmatrix \r\n");
    if (page.rotated180) out.Append(kHalfTurn);
  }
  if (page.dm.pagesPerSheet == 1) out.Append("initgraphics \r\n");
  if (page.dm.mirrorImage != 0) out.Append("[ -1 0 0 1 -1 0 ] concat \r\n");
  if (page.rotated180 && IsScaled(page) && !booklet) out.Append(kHalfTurn);
}

void AppendScreenPattern(const WatermarkPage& page, DefinitionText& out) {
  const ScreenSet set = ScreenSetOf(page);
  const int pagesPerSheet = ScreenPagesPerSheet(page);
  const int dpi = page.pub.dmPrintQuality;

  out.Append("<</PaintType 2 /PatternType 1 /TilingType 1 \r\n");
  out.Append("/BBox[0 0 16 16]\r\n");
  if (set == ScreenSet::kInteger) {
    out.Append("/XStep 2 /YStep 2\r\n");
  } else {
    const std::string_view step = StepValue(set, page.dm.wmPattern, pagesPerSheet, dpi);
    out.Format("/XStep %.*s /YStep %.*s", static_cast<int>(step.size()), step.data(), static_cast<int>(step.size()),
               step.data());
  }
  out.Append("\r\n");
  out.Append("/PaintProc { pop \r\n");
  out.Append("2 2 scale \r\n");
  out.Append(set == ScreenSet::kInteger && pagesPerSheet == 9 ? "16 16 false [14 0 0 -14 0 14]"
                                                               : "16 16 false [16 0 0 -16 0 16]");
  out.Append("\r\n");
  out.Append("{<\r\n");
  if (const Screen* screen = ScreenMask(set, page.dm.wmPattern, pagesPerSheet, dpi)) AppendMask(*screen, out);
  out.Append("\r\n");
  out.Append(">}\r\n");
  out.Append("imagemask}\r\n");
  out.Append(">>\r\n");
  out.Append(page.rotated180 ? "180 neg matrix rotate" : "matrix");
  out.Append("\r\n");
  out.Append("makepattern \r\n");
  out.Append("/QVWMPattern exch def\r\n");
}

void AppendPlacementAndDrawing(const WatermarkPage& page, DefinitionText& out) {
  const bool booklet = IsBooklet(page);
  if (IsScaled(page) && !booklet && page.dm.printOnPaper == 0) AppendScaledPlacement(page, out);
  if (!booklet) {
    out.Append(kPageSize);
    out.Append(page.dm.mirrorImage != 0 ? "2 div exch neg 2 div exch translate" : "2 div exch 2 div exch translate");
    out.Append("\r\n");
  } else {
    out.Append("} def \r\n");
    AppendBookletPositions(page, out);
    out.Append("/Qvwatermarkshow { ");
  }
  AppendDrawing(page, ComputeWatermarkSize(page).size, out);
}

int WriteWatermarkDefinitions(DEVOBJ* pdevobj, IPrintOemDriverPS* helper, OEMDevMode* devmode) {
  const OEMPDev* pdev = qv::inject::PDevOf(pdevobj);
  if (devmode == nullptr || pdev == nullptr || pdevobj->pPublicDM == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  const WatermarkPage page{*devmode, *pdev, *pdevobj->pPublicDM, qv::inject::IsPageRotated180(pdevobj, devmode),
                           IsRightToLeftLanguage(GetUserDefaultUILanguage())};

  DefinitionText text;
  AppendSizeColourAndAngles(page, text);
  qv::inject::WriteThroughHelper(helper, pdevobj, text);
  // The screen is made once per job; with the first page only, the page that carries the
  // watermark makes it.
  if (pdev->dwPageCount == 0 || devmode->wmFirstPageOnly != 0) {
    text.Clear();
    AppendScreenPattern(page, text);
    qv::inject::WriteThroughHelper(helper, pdevobj, text);
  }
  text.Clear();
  AppendPlacementAndDrawing(page, text);
  qv::inject::WriteThroughHelper(helper, pdevobj, text);
  return 1;
}

}  // namespace qv::watermark
