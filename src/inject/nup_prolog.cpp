#include "inject/nup_prolog.h"

#include <string>
#include <string_view>

#include "inject/device_facts.h"
#include "inject/fragment.h"
#include "inject/outside_text.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::inject {

void WriteDocumentHeader(DEVOBJ* pdevobj, IPrintOemDriverPS* helper, OEMDevMode* devmode) {
  const OEMPDev* pdev = PDevOf(pdevobj);
  if (pdev == nullptr || devmode == nullptr) return;
  size_t units = 0;
  while (units < kJobUserNameUnits && pdev->wszJobUserName[units] != 0) ++units;
  const std::string user = Utf8Of(std::u16string_view(pdev->wszJobUserName, units)).value_or("");
  if (devmode->jobStorageMode == 0) return;

  Fragment<1000> f;
  f.Append("%!PS-Adobe-3.0\r\n");
  WriteThroughHelper(helper, pdevobj, f);
  f.Clear();
  f.Append("%%Title:\r\n");
  WriteThroughHelper(helper, pdevobj, f);
  f.Clear();
  // Outside text: a user name with a line break would end the comment and start a line of
  // PostScript of its own.
  f.Append("%%For: " + DscLineText(user) + "\r\n%");
  WriteThroughHelper(helper, pdevobj, f);
}

void WritePageRotation(DEVOBJ* pdevobj, OEMDevMode* devmode) {
  if (pdevobj == nullptr || devmode == nullptr) return;
  if (devmode->booklet == 0 && PagesPerSheet(devmode->pagesPerSheet) != 1) return;
  Fragment<256> f;
  f.Append("initmatrix \r\n");
  f.Append("180 neg rotate currentpagedevice /PageSize get aload pop pop neg 0 translate\r\n ");
  f.Append("0 currentpagedevice /PageSize get aload pop exch pop neg translate\r\n");
  f.Append("mysetup concat \r\n");
  WriteThroughDevice(pdevobj, f);
}

void WriteNupDefinition(DEVOBJ* pdevobj, OEMDevMode* devmode) {
  if (pdevobj == nullptr || devmode == nullptr) return;
  if (PagesPerSheet(devmode->pagesPerSheet) == 1 || devmode->booklet != 0) return;
  const bool separator = devmode->separatorPage != 0 && devmode->spoolPath == 3 && PortClassOf(pdevobj) != kPortFile;
  Fragment<1000> f;
  f.Append(separator ? "/definenup {sepnup 10 eq {pop pop 1 1 6 -2 roll pop pop 0 1 6 2 roll} if /LH/nupshowpage ld "
                     : "/definenup {/LH/nupshowpage ld ");
  f.Append("\r\n");
  f.Append("nupv astore !/pgx_nup 0 store/pgy_nup 0 store \r\n");
  f.Append("180 neg rotate currentpagedevice /PageSize get aload pop pop neg 0 translate \r\n");
  f.Append("0 currentpagedevice /PageSize get aload pop exch pop neg translate } bd\r\n");
  WriteThroughDevice(pdevobj, f);
}

int WriteNupFrame(DEVOBJ* pdevobj, IPrintOemDriverPS* helper, OEMDevMode* devmode) {
  const OEMPDev* pdev = PDevOf(pdevobj);
  if (pdev == nullptr || devmode == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  const bool frame =
      devmode->pageBorders == 1 && pdev->dwDocPageCount != 0 && pdev->dwPageNumber <= pdev->dwDocPageCount;
  Fragment<1000> f;
  f.Append(frame ? "/framenup T d\r\n" : "/framenup F d\r\n");
  WriteThroughHelper(helper, pdevobj, f);
  return 1;
}

}  // namespace qv::inject
