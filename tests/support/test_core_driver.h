// The core driver's part, played for tests through the plug-in module's exports: the module
// loaded from the machine's driver folder with LoadLibraryW, the plug-in object made through
// its class factory, the services published to it (FakeDriverPS), and devices enabled with
// GDIINFO, DEVINFO and a DRVENABLEDATA whose ten entries are recording stand-ins for the core
// driver's own implementations of the hooked calls.
//
// Everything works on the process's current machine (bind one first, e.g. with TempMachine).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device_state/oem_pdev.h"
#include "host/core_driver.h"
#include "platform/com/unknown.h"
#include "platform/ddk/driver_objects.h"
#include "platform/ddk/oem_interfaces.h"
#include "platform/machine/machine.h"
#include "support/fake_core_driver.h"

namespace qv::testing {

// The plug-in's class.
using qv::host::kPluginClass;
inline constexpr std::u16string_view kPluginModulePath =
    u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QVKRM5.DLL";

// One call of a recording stand-in: the engine's index of the call and every argument as an
// integer, in order.
struct CoreCall {
  ULONG index;
  std::vector<ULONG_PTR> args;
};
// The calls the stand-ins received, oldest first (the test clears it).
std::vector<CoreCall>& RecordedCoreCalls();
// Called by every stand-in with its call while the call runs, when set (the test clears it),
// so a test can look at what the core driver received before the hook takes it back.
std::function<void(const CoreCall&)>& CoreCallObserver();
// What every stand-in answers, so a test sees that a hook passed the answer on.
inline constexpr ULONG kCoreAnswer = 0x3883;
// The ten stand-ins, one per hooked call, in the engine's index order.
const DRVENABLEDATA& RecordingCoreEnableData();

// Puts the bundled sample printer on `machine`; its name.
std::u16string InstallSamplePrinter(qv::machine::Machine& machine);

// The plug-in module, copied from its build path to kPluginModulePath on the current machine
// and loaded from there. Freed (FreeLibrary) on destruction.
class PluginModule : public qv::host::PluginModule {
 public:
  explicit PluginModule(const char* builtPath);
};

// A machine in a temporary folder with the sample printer, bound as the current machine, and the
// plug-in module loaded from it: the setting of a program that drives the module for its whole
// run (the fuzz targets). The folder goes with the object.
struct LoadedSampleMachine {
  LoadedSampleMachine(const char* builtModule, const char* folderPrefix);
  ~LoadedSampleMachine();
  LoadedSampleMachine(const LoadedSampleMachine&) = delete;
  LoadedSampleMachine& operator=(const LoadedSampleMachine&) = delete;

  std::filesystem::path root;
  std::shared_ptr<qv::machine::Machine> machine;
  std::u16string printer;
  std::unique_ptr<PluginModule> module;  // loaded (the program stops when it cannot be)
};

// One plug-in object driven as the core driver drives it: created, given the services
// (PublishDriverInterface) and asked for its hooks (EnableDriver) at construction; DisableDriver
// and the last Release at destruction.
class TestCoreDriver {
 public:
  explicit TestCoreDriver(const PluginModule& module);
  ~TestCoreDriver();
  TestCoreDriver(const TestCoreDriver&) = delete;
  TestCoreDriver& operator=(const TestCoreDriver&) = delete;

  // EnablePDEV for the device, with gdiInfo and devInfo reset to an A4 page at 600 dpi and the
  // recording stand-ins as the core driver's implementations.
  HRESULT EnableDevice(FakeDevice& device);
  HRESULT DisableDevice(FakeDevice& device);
  // The device's plug-in record (null when it has none).
  static OEMPDev* Record(FakeDevice& device) { return static_cast<OEMPDev*>(device.devobj.pdevOEM); }

  IPrintOemPS2* plugin = nullptr;
  FakeDriverPS services;
  DRVENABLEDATA hooks{};  // the plug-in's hook table, as EnableDriver answered it
  GDIINFO gdiInfo{};      // as the last EnableDevice left them
  DEVINFO devInfo{};
};

}  // namespace qv::testing
