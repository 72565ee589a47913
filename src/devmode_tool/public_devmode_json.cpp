#include "devmode_tool/public_devmode_json.h"

#include <cstring>

#include "devmode_tool/devmode_json.h"

namespace qv::devmode {

namespace {

#define F(name) DescribeField<decltype(DEVMODEW::name)>(#name, offsetof(DEVMODEW, name))
constexpr FieldInfo kPublicFields[] = {
    F(dmDeviceName), F(dmSpecVersion), F(dmDriverVersion), F(dmSize), F(dmDriverExtra), F(dmFields),
    F(dmOrientation), F(dmPaperSize), F(dmPaperLength), F(dmPaperWidth), F(dmScale), F(dmCopies),
    F(dmDefaultSource), F(dmPrintQuality), F(dmColor), F(dmDuplex), F(dmYResolution), F(dmTTOption),
    F(dmCollate), F(dmFormName), F(dmLogPixels), F(dmBitsPerPel), F(dmPelsWidth), F(dmPelsHeight), F(dmNup),
    F(dmDisplayFrequency), F(dmICMMethod), F(dmICMIntent), F(dmMediaType), F(dmDitherType), F(dmReserved1),
    F(dmReserved2), F(dmPanningWidth), F(dmPanningHeight)};
#undef F

}  // namespace

std::span<const FieldInfo> PublicDevModeFields() { return kPublicFields; }

DEVMODEW DefaultPublicDevMode() {
  DEVMODEW dm{};
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES | DM_DEFAULTSOURCE |
                DM_COLOR | DM_DUPLEX | DM_COLLATE | DM_FORMNAME | DM_MEDIATYPE;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmPaperSize = DMPAPER_A4;
  dm.dmPaperLength = 2970;
  dm.dmPaperWidth = 2100;
  dm.dmScale = 100;
  dm.dmCopies = 1;
  dm.dmDefaultSource = DMBIN_AUTO;
  dm.dmColor = DMCOLOR_COLOR;
  dm.dmDuplex = DMDUP_SIMPLEX;
  dm.dmCollate = DMCOLLATE_FALSE;
  std::memcpy(dm.dmFormName, u"A4", sizeof(u"A4"));
  dm.dmMediaType = DMMEDIA_STANDARD;
  return dm;
}

DEVMODEW PublicDevModeFromJson(const nlohmann::json& object) {
  DEVMODEW dm = DefaultPublicDevMode();
  ApplyFields(object, kPublicFields, reinterpret_cast<BYTE*>(&dm));
  return dm;
}

}  // namespace qv::devmode
