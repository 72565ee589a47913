#include "device/printer_port_dcom_wrapper.h"

#include "device/text_util.h"
#include "platform/kernel/module.h"

namespace qv::device {

PrinterPortDCOMWrapper::PrinterPortDCOMWrapper(const std::u16string& serverPath, const std::u16string& printerName,
                                               const std::u16string& driverDirectory)
    : printerName_(printerName), serverName_(serverPath), driverDirectory_(driverDirectory) {
  if (StartsWith(serverName_, u"\\\\")) serverName_.erase(0, 2);
  if (!driverDirectory_.empty()) {
    libraryPath_ = driverDirectory_;
    if (libraryPath_.back() != u'\\') libraryPath_ += u'\\';
    libraryPath_ += u"QVSysObj.dll";
    module_ = LoadLibraryW(libraryPath_.c_str());
    loaded_ = module_ != nullptr;
  }
  QueryRemotePort();
}

PrinterPortDCOMWrapper::~PrinterPortDCOMWrapper() {
  if (module_) FreeLibrary(module_);
}

void PrinterPortDCOMWrapper::QueryRemotePort() {
  if (!loaded_) return;
  auto getPortName = qv::kernel::ProcAs<PFN_GetRemotePortName>(GetProcAddress(module_, "GetRemotePortName"));
  auto getPortInformation =
      qv::kernel::ProcAs<PFN_GetRemotePortInformation>(GetProcAddress(module_, "GetRemotePortInformation"));
  auto freeString = qv::kernel::ProcAs<PFN_FreeQVString>(GetProcAddress(module_, "FreeQVString"));
  if (!getPortName || !getPortInformation || !freeString) return;
  LPWSTR port = nullptr, address = nullptr, monitor = nullptr, description = nullptr;
  if (getPortName(printerName_.c_str(), serverName_.c_str(), &port) == 0 && port &&
      getPortInformation(port, serverName_.c_str(), &address, &monitor, &description) == 0) {
    if (port) portName_ = TextOf(port, 32767);
    if (address) address_ = TextOf(address, 32767);
    if (monitor) monitorName_ = TextOf(monitor, 32767);
    if (description) description_ = TextOf(description, 32767);
  }
  freeString(port);
  freeString(address);
  freeString(monitor);
  freeString(description);
}

}  // namespace qv::device
