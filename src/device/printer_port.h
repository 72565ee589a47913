// The port of a printer: its name, its kind (PortType) and, on request, what lies behind it
// (address and port number from the monitor's key, the client machine of a session port, the
// port of a print server's printer).
//
// A PrinterPort lives for one query on its user's stack. A printer handle it opened itself
// (OpenPrinterByName, also through SetPortName and ReadPortFromPrinter) is closed when another
// is opened, by Reinitialize and by the destructor; a handle given to the constructor is never
// closed. Every failure is a false result with the fields as they were; nothing is reported.
#pragma once

#include <string>

#include "platform/registry/registry.h"
#include "platform/win/types.h"

namespace qv::device {

enum PortType : int {
  kPortHostName = 0,
  kPortIpAddress = 1,
  kPortIpx = 2,
  kPortUnc = 3,
  kPortDot4 = 4,
  kPortUsb = 5,
  kPortParallel = 6,
  kPortClient = 7,
  kPortSession = 8,
  kPortSerial = 9,
  kPortFile = 10,
  kPortWsd = 11,
  kPortNotClassified = 12,
  kPortIpp = 13,
};

inline constexpr int kRawPortNumber = 9100;
inline constexpr int kIpxPortNumber = 16396;

class PrinterPort {
 public:
  // Keeps the handle (not owned) and reads the printer's port.
  explicit PrinterPort(HANDLE printer);
  // No handle; SetPortName(name).
  explicit PrinterPort(const WCHAR* name);
  PrinterPort(const PrinterPort&) = delete;
  PrinterPort& operator=(const PrinterPort&) = delete;

  virtual ~PrinterPort();
  virtual bool Reinitialize(const WCHAR* name);
  virtual void SetParseUnknownAsHost(bool flag);
  virtual void SetResolveClientPorts(bool flag);
  // The address configured for auto-created ports ("HalcAutoCreatedClientPort",
  // "DeviceConfigAddress", "NovellSNMPAddressAndPort" printer data).
  virtual bool GetConfiguredAddressByName(std::u16string& outAddress, const WCHAR* printerName);
  virtual bool GetConfiguredAddress(std::u16string& outAddress, HANDLE printer);
  // The port's address; false when it has none (an empty address is no address).
  virtual bool GetAddress(std::u16string& outAddress);
  // Classifies the port by its name (the first rule that matches decides). A name that is
  // only a prefix that carries an address ("HST_", "IP_", "IPX_", ":raw...") is refused.
  virtual bool ParsePortName(bool resolveFurther);
  virtual bool IsExtendedRawPort();
  virtual std::u16string GetCommunityName();
  // For a session port: two backslashes and the client machine named in the description.
  virtual bool GetSessionClientMachine(std::u16string& out);
  virtual bool ResolveNetworkPort();
  virtual bool ReadMonitorPortSettings();
  virtual bool OpenMonitorPortKey(HKEY* outKey);
  virtual bool ReadTcpPortValues(HKEY key);
  virtual bool ReadIpxPortValues(HKEY key);
  virtual bool SetPortName(const WCHAR* name);
  virtual void OpenPrinterByName(const WCHAR* name);
  virtual bool IsClientPort();
  virtual bool IsSessionPort();
  virtual bool LookupPortInfo();
  virtual void CopyFrom(const PrinterPort& other);
  virtual bool ParseIppPort();
  virtual bool ResolveSessionPort();
  virtual bool ResolveClientPort();
  virtual bool ResolveRemotePort(const std::u16string& serverPath, const std::u16string& printerName);
  virtual std::u16string ReadCommunityName();

  bool ReadPortFromPrinter(const WCHAR* name);
  bool FindMonitorByDriver(HKEY monitorsKey, HKEY* outKey);
  // host[:port]: the address, the port (9100 without one) and kPortIpAddress when the address
  // is only dots and digits, else kPortHostName. False without a host.
  static bool ParseHostAndPort(std::u16string_view text, std::u16string& outAddress, int& outPortNumber,
                               int& outType);
  bool SplitServerAndPrinter(const std::u16string& printerName, std::u16string& serverPath,
                             std::u16string& outPrinterName);

  const std::u16string& PortName() const { return portName_; }
  const std::u16string& Address() const { return address_; }
  const std::u16string& MonitorName() const { return monitorName_; }
  const std::u16string& Description() const { return description_; }
  const std::u16string& ServerName() const { return serverName_; }
  int Type() const { return portType_; }
  int PortNumber() const { return portNumber_; }
  HANDLE Printer() const { return printer_; }

 private:
  void CloseOwnedPrinter();

  std::u16string portName_;
  std::u16string address_;
  std::u16string monitorName_;
  std::u16string description_;
  std::u16string serverName_;
  std::u16string community_;
  int portType_ = kPortNotClassified;
  int portNumber_ = 0;
  bool isNetworkPort_ = false;
  HANDLE printer_ = nullptr;
  bool ownsPrinter_ = false;
  bool parseUnknownAsHost_ = true;
  bool resolveClientPorts_ = true;
};

}  // namespace qv::device
