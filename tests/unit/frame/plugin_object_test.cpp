// The plug-in object's calls that need no device state: its table as the core driver sees it,
// GetInfo, EnableDriver and the hook table, PublishDriverInterface, DisableDriver, Command.
#include <gtest/gtest.h>

#include <cstring>

#include "frame_fixture.h"
#include "platform/ddk/hooked_calls.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::testing {
namespace {

using PluginObjectTest = FrameTest;

// The object's interface table read by slot number, as a core driver built elsewhere calls it.
template <typename F>
F Slot(IPrintOemPS2* plugin, int slot) {
  void** table = *reinterpret_cast<void***>(plugin);
  return reinterpret_cast<F>(table[slot]);
}

TEST_F(PluginObjectTest, InterfaceTableHasTheCoreDriversSlotOrder) {
  ASSERT_TRUE(module_.Loaded());
  IPrintOemPS2* p = module_.CreatePlugin();
  ASSERT_NE(p, nullptr);
  FakeDevice device;
  device.OpenPrinter(printer_);

  void* same = nullptr;
  EXPECT_EQ((Slot<HRESULT (*)(IPrintOemPS2*, REFIID, void**)>(p, 0)(p, IID_IPrintOemPS2, &same)), S_OK);
  EXPECT_EQ(same, p);
  EXPECT_EQ((Slot<ULONG (*)(IPrintOemPS2*)>(p, 1)(p)), 3u);
  EXPECT_EQ((Slot<ULONG (*)(IPrintOemPS2*)>(p, 2)(p)), 2u);
  DWORD value = 0, needed = 0;
  EXPECT_EQ((Slot<HRESULT (*)(IPrintOemPS2*, DWORD, PVOID, DWORD, PDWORD)>(p, 3)(p, OEMGI_GETVERSION, &value, 4,
                                                                                &needed)),
            S_OK);
  EXPECT_EQ(value, 0x00010021u);
  OEMDMPARAM param{.cbSize = sizeof(OEMDMPARAM), .hPrinter = device.devobj.hPrinter, .hModule = module_.handle};
  EXPECT_EQ((Slot<HRESULT (*)(IPrintOemPS2*, DWORD, POEMDMPARAM)>(p, 4)(p, OEMDM_SIZE, &param)), S_OK);
  EXPECT_EQ(param.cbBufSize, 5096u);
  DRVENABLEDATA hooks{};
  EXPECT_EQ((Slot<HRESULT (*)(IPrintOemPS2*, DWORD, DWORD, PDRVENABLEDATA)>(p, 5)(p, PRINTER_OEMINTF_VERSION,
                                                                                   sizeof hooks, &hooks)),
            S_OK);
  EXPECT_EQ(hooks.c, 10u);
  FakeDriverPS services;
  EXPECT_EQ((Slot<HRESULT (*)(IPrintOemPS2*, IUnknown*)>(p, 10)(p, &services)), S_OK);
  EXPECT_EQ(services.refs, 2u);
  GDIINFO gdi = core_.gdiInfo;
  gdi.szlPhysSize = {4960, 7015};
  gdi.ulHorzRes = 4760;
  gdi.ulVertRes = 6815;
  DEVINFO devInfo{};
  DRVENABLEDATA coreFunctions = RecordingCoreEnableData();
  PDEVOEM record = nullptr;
  EXPECT_EQ((Slot<HRESULT (*)(IPrintOemPS2*, PDEVOBJ, PWSTR, ULONG, HSURF*, ULONG, GDIINFO*, ULONG, DEVINFO*,
                              DRVENABLEDATA*, PDEVOEM*)>(p, 7)(p, &device.devobj, nullptr, 0, nullptr, sizeof gdi,
                                                              &gdi, sizeof devInfo, &devInfo, &coreFunctions,
                                                              &record)),
            S_OK);
  EXPECT_NE(device.devobj.pdevOEM, nullptr);
  Record(device)->dwPageCount = 7;
  EXPECT_EQ((Slot<HRESULT (*)(IPrintOemPS2*, PDEVOBJ, PDEVOBJ)>(p, 9)(p, &device.devobj, &device.devobj)), S_OK);
  DWORD result = 0;
  EXPECT_EQ((Slot<HRESULT (*)(IPrintOemPS2*, PDEVOBJ, DWORD, PVOID, DWORD, DWORD*)>(p, 11)(
                p, &device.devobj, PSINJECT_PAGESATEND, nullptr, 0, &result)),
            S_FALSE);
  EXPECT_EQ(result, 50u);
  DWORD written = 0;
  EXPECT_EQ((Slot<HRESULT (*)(IPrintOemPS2*, PDEVOBJ, PVOID, DWORD, PDWORD)>(p, 12)(p, &device.devobj, nullptr, 9,
                                                                                    &written)),
            S_OK);
  EXPECT_EQ(written, 9u);
  BOOL trueColor = FALSE, done = FALSE;
  EXPECT_EQ((Slot<HRESULT (*)(IPrintOemPS2*, PDEVOBJ, DWORD, PVOID, DWORD, BOOL*)>(p, 13)(
                p, &device.devobj, PDEV_ADJUST_PAPER_MARGIN_TYPE, &trueColor, sizeof trueColor, &done)),
            S_FALSE);
  EXPECT_EQ((Slot<HRESULT (*)(IPrintOemPS2*, PDEVOBJ)>(p, 8)(p, &device.devobj)), S_OK);
  EXPECT_EQ(device.devobj.pdevOEM, nullptr);
  EXPECT_EQ((Slot<HRESULT (*)(IPrintOemPS2*)>(p, 6)(p)), S_OK);
  EXPECT_EQ(services.refs, 1u);
  EXPECT_EQ(p->Release(), 1u);  // the query's reference
  EXPECT_EQ(p->Release(), 0u);
}

TEST_F(PluginObjectTest, GetInfoModesAndSizes) {
  struct Case {
    DWORD mode;
    HRESULT result;
    DWORD value;
  };
  constexpr Case kCases[] = {
      {OEMGI_GETSIGNATURE, S_OK, 0x51565549},       {OEMGI_GETINTERFACEVERSION, S_OK, 0x00010000},
      {OEMGI_GETVERSION, S_OK, 0x00010021},         {OEMGI_GETREQUESTEDHELPERINTERFACES, S_OK, 0},
      {6, E_FAIL, 0xEEEEEEEE},                      {0, E_FAIL, 0xEEEEEEEE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode);
    DWORD value = 0xEEEEEEEE, needed = 0;
    EXPECT_EQ(core_.plugin->GetInfo(c.mode, &value, sizeof value, &needed), c.result);
    EXPECT_EQ(needed, 4u);
    EXPECT_EQ(value, c.value);
  }

  // Publisher information is not offered, whatever the arguments.
  EXPECT_EQ(core_.plugin->GetInfo(OEMGI_GETPUBLISHERINFO, nullptr, 0, nullptr), E_NOTIMPL);
  // A short buffer: the size needed, nothing written.
  DWORD value = 0xEEEEEEEE, needed = 0;
  SetLastError(0);
  EXPECT_EQ(core_.plugin->GetInfo(OEMGI_GETSIGNATURE, &value, 3, &needed), E_FAIL);
  EXPECT_EQ(needed, 4u);
  EXPECT_EQ(value, 0xEEEEEEEEu);
  EXPECT_EQ(GetLastError(), 0u);
  // Missing pointers.
  EXPECT_EQ(core_.plugin->GetInfo(OEMGI_GETSIGNATURE, nullptr, 4, &needed), E_FAIL);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_EQ(core_.plugin->GetInfo(OEMGI_GETSIGNATURE, &value, 4, nullptr), E_FAIL);
}

TEST_F(PluginObjectTest, EnableDriverChecksItsArgumentsAndAnswersTheHookTable) {
  struct Case {
    DWORD version;
    DWORD size;
  };
  constexpr Case kRefused[] = {{0x00020000, 16}, {0x00030000, 16}, {PRINTER_OEMINTF_VERSION, 15}};
  for (const Case& c : kRefused) {
    DRVENABLEDATA data{0xAA, 0xBB, nullptr};
    EXPECT_EQ(core_.plugin->EnableDriver(c.version, c.size, &data), E_FAIL);
    EXPECT_EQ(data.iDriverVersion, 0xAAu);
    EXPECT_EQ(data.c, 0xBBu);
  }
  EXPECT_EQ(core_.plugin->EnableDriver(PRINTER_OEMINTF_VERSION, 16, nullptr), E_FAIL);

  const DRVENABLEDATA& hooks = core_.hooks;
  EXPECT_EQ(hooks.iDriverVersion, PRINTER_OEMINTF_VERSION);
  ASSERT_EQ(hooks.c, 10u);
  constexpr ULONG kOrder[] = {23, 33, 24, 35, 34, 19, 18, 20, 69, 76};
  for (ULONG i = 0; i < hooks.c; ++i) {
    EXPECT_EQ(hooks.pdrvfn[i].iFunc, kOrder[i]) << "entry " << i;
    EXPECT_NE(hooks.pdrvfn[i].pfn, nullptr);
  }
}

TEST_F(PluginObjectTest, PublishDriverInterfaceKeepsTheFirstAndDisableDriverReleasesIt) {
  IPrintOemPS2* plugin = module_.CreatePlugin();
  ASSERT_NE(plugin, nullptr);
  FakeDriverPS first, second;
  EXPECT_EQ(plugin->PublishDriverInterface(&first), S_OK);
  EXPECT_EQ(plugin->PublishDriverInterface(&second), S_OK);
  EXPECT_EQ(first.refs, 2u);
  EXPECT_EQ(second.refs, 1u);  // never asked

  // A device enabled now asks the first interface for features.
  FakeDevice device;
  device.OpenPrinter(printer_);
  DRVENABLEDATA coreFunctions = RecordingCoreEnableData();
  GDIINFO gdi{};
  gdi.szlPhysSize = {4960, 7015};
  DEVINFO devInfo{};
  PDEVOEM record = nullptr;
  EXPECT_EQ(plugin->EnablePDEV(&device.devobj, nullptr, 0, nullptr, sizeof gdi, &gdi, sizeof devInfo, &devInfo,
                               &coreFunctions, &record),
            S_OK);
  EXPECT_FALSE(first.asked.empty());
  EXPECT_TRUE(second.asked.empty());
  plugin->DisablePDEV(&device.devobj);

  EXPECT_EQ(plugin->DisableDriver(), S_OK);
  EXPECT_EQ(first.refs, 1u);
  EXPECT_EQ(plugin->DisableDriver(), S_OK);
  EXPECT_EQ(first.refs, 1u);

  // An object that does not offer the services is refused; the destructor releases what it holds.
  struct NoServices : FakeDriverPS {
    HRESULT QueryInterface(REFIID, void** ppv) override {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
  } none;
  EXPECT_EQ(plugin->PublishDriverInterface(&none), E_FAIL);
  EXPECT_EQ(plugin->PublishDriverInterface(&second), S_OK);
  EXPECT_EQ(second.refs, 2u);
  plugin->Release();
  EXPECT_EQ(second.refs, 1u);
}

// Each hook passes its arguments to the core driver's own implementation and its answer back.
TEST_F(PluginObjectTest, HooksCallTheCoreDriversImplementation) {
  Enable();
  SURFOBJ surface{};
  surface.dhpdev = &device_.devobj;
  SURFOBJ bitmap{};  // an engine bitmap: no device
  auto* s = &surface;
  auto* b = &bitmap;
  auto fake = [](ULONG_PTR n) { return reinterpret_cast<void*>(0x1000 + n); };
  const auto& table = core_.hooks.pdrvfn;
  RecordedCoreCalls().clear();

  EXPECT_EQ(FromPFN<PFN_DrvTextOut>(table[0].pfn)(s, (STROBJ*)fake(1), (FONTOBJ*)fake(2), (CLIPOBJ*)fake(3),
                                                  (RECTL*)fake(4), (RECTL*)fake(5), (BRUSHOBJ*)fake(6),
                                                  (BRUSHOBJ*)fake(7), (POINTL*)fake(8), 0x0D0D),
            (BOOL)kCoreAnswer);
  EXPECT_EQ(FromPFN<PFN_DrvStartPage>(table[1].pfn)(s), (BOOL)kCoreAnswer);
  // An escape that is not the plug-in's; a real document name, which the document hook reads.
  EXPECT_EQ(FromPFN<PFN_DrvEscape>(table[2].pfn)(s, 4119, 500, fake(1), 4, fake(2)), kCoreAnswer);
  WCHAR document[] = u"Report";
  EXPECT_EQ(FromPFN<PFN_DrvStartDoc>(table[3].pfn)(s, document, 42), (BOOL)kCoreAnswer);
  EXPECT_EQ(FromPFN<PFN_DrvEndDoc>(table[4].pfn)(s, 1), (BOOL)kCoreAnswer);
  // Device to bitmap: the source names the device.
  EXPECT_EQ(FromPFN<PFN_DrvCopyBits>(table[5].pfn)(b, s, (CLIPOBJ*)fake(1), (XLATEOBJ*)fake(2), (RECTL*)fake(3),
                                                   (POINTL*)fake(4)),
            (BOOL)kCoreAnswer);
  EXPECT_EQ(FromPFN<PFN_DrvBitBlt>(table[6].pfn)(s, b, nullptr, (CLIPOBJ*)fake(1), (XLATEOBJ*)fake(2),
                                                 (RECTL*)fake(3), (POINTL*)fake(4), (POINTL*)fake(5),
                                                 (BRUSHOBJ*)fake(6), (POINTL*)fake(7), 0xCCCC),
            (BOOL)kCoreAnswer);
  EXPECT_EQ(FromPFN<PFN_DrvStretchBlt>(table[7].pfn)(s, b, nullptr, (CLIPOBJ*)fake(1), (XLATEOBJ*)fake(2),
                                                     (COLORADJUSTMENT*)fake(3), (POINTL*)fake(4), (RECTL*)fake(5),
                                                     (RECTL*)fake(6), (POINTL*)fake(7), 4),
            (BOOL)kCoreAnswer);
  EXPECT_EQ(FromPFN<PFN_DrvStretchBltROP>(table[8].pfn)(s, b, nullptr, (CLIPOBJ*)fake(1), (XLATEOBJ*)fake(2),
                                                        (COLORADJUSTMENT*)fake(3), (POINTL*)fake(4),
                                                        (RECTL*)fake(5), (RECTL*)fake(6), (POINTL*)fake(7), 3,
                                                        (BRUSHOBJ*)fake(8), 0xCCAA),
            (BOOL)kCoreAnswer);
  // The device-support query is answered by the plug-in alone (no PNG check: unsupported).
  EXPECT_EQ(FromPFN<PFN_DrvQueryDeviceSupport>(table[9].pfn)(s, (XLATEOBJ*)fake(1), (XFORMOBJ*)fake(2), 2, 8,
                                                             fake(3), 16, fake(4)),
            FALSE);

  const auto S = reinterpret_cast<ULONG_PTR>(s);
  const auto B = reinterpret_cast<ULONG_PTR>(b);
  auto F = [](ULONG_PTR n) { return 0x1000 + n; };
  const std::vector<CoreCall> expected = {
      {23, {S, F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8), 0x0D0D}},
      {33, {S}},
      {24, {S, 4119, 500, F(1), 4, F(2)}},
      {35, {S, reinterpret_cast<ULONG_PTR>(document), 42}},
      {34, {S, 1}},
      {19, {B, S, F(1), F(2), F(3), F(4)}},
      {18, {S, B, 0, F(1), F(2), F(3), F(4), F(5), F(6), F(7), 0xCCCC}},
      {20, {S, B, 0, F(1), F(2), F(3), F(4), F(5), F(6), F(7), 4}},
      {69, {S, B, 0, F(1), F(2), F(3), F(4), F(5), F(6), F(7), 3, F(8), 0xCCAA}},
  };
  const auto& calls = RecordedCoreCalls();
  ASSERT_EQ(calls.size(), expected.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].index, expected[i].index) << "call " << i;
    EXPECT_EQ(calls[i].args, expected[i].args) << "call " << i;
  }
}

TEST_F(PluginObjectTest, HooksWithoutADeviceRecordFailWithoutCallingTheCoreDriver) {
  SURFOBJ surface{};
  surface.dhpdev = &device_.devobj;  // never enabled: no record
  RecordedCoreCalls().clear();
  SetLastError(0);
  EXPECT_EQ(FromPFN<PFN_DrvStartPage>(core_.hooks.pdrvfn[1].pfn)(&surface), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_EQ(FromPFN<PFN_DrvEscape>(core_.hooks.pdrvfn[2].pfn)(nullptr, 3883, 0, nullptr, 0, nullptr), 0u);
  EXPECT_TRUE(RecordedCoreCalls().empty());
}

}  // namespace
}  // namespace qv::testing
