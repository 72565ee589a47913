// The port of a print server's printer, asked of the sibling library "QVSysObj.dll" in the
// printer driver's folder. The library stays loaded for the object's life.
#pragma once

#include <string>

#include "platform/win/types.h"

namespace qv::device {

// The sibling library's exports.
using PFN_GetRemotePortName = DWORD (*)(LPCWSTR printerName, LPCWSTR serverName, LPWSTR* portName);
using PFN_GetRemotePortInformation = DWORD (*)(LPCWSTR portName, LPCWSTR serverName, LPWSTR* address,
                                               LPWSTR* monitorName, LPWSTR* description);
using PFN_FreeQVString = void (*)(LPWSTR text);

class PrinterPortDCOMWrapper {
 public:
  // serverPath may start with two backslashes; driverDirectory is the folder of the library.
  PrinterPortDCOMWrapper(const std::u16string& serverPath, const std::u16string& printerName,
                         const std::u16string& driverDirectory);
  ~PrinterPortDCOMWrapper();
  PrinterPortDCOMWrapper(const PrinterPortDCOMWrapper&) = delete;
  PrinterPortDCOMWrapper& operator=(const PrinterPortDCOMWrapper&) = delete;

  const std::u16string& PortName() const { return portName_; }
  const std::u16string& Address() const { return address_; }
  const std::u16string& Description() const { return description_; }
  const std::u16string& MonitorName() const { return monitorName_; }
  bool Loaded() const { return loaded_; }

 private:
  void QueryRemotePort();

  std::u16string printerName_;
  std::u16string serverName_;
  std::u16string portName_;
  std::u16string address_;
  std::u16string description_;
  std::u16string monitorName_;
  std::u16string libraryPath_;
  std::u16string driverDirectory_;
  bool loaded_ = false;
  HMODULE module_ = nullptr;
};

}  // namespace qv::device
