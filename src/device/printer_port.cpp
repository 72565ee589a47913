// The port's name and its classification.
#include "device/printer_port.h"

#include <algorithm>

#include "device/spooler_query.h"
#include "device/text_util.h"
#include "platform/spooler/spooler.h"

namespace qv::device {

namespace {

// Every character is a dot or has a code not above '9': an address, not a host name.
int AddressType(std::u16string_view address) {
  return std::all_of(address.begin(), address.end(), [](char16_t c) { return c == u'.' || c <= u'9'; })
             ? kPortIpAddress
             : kPortHostName;
}

}  // namespace

PrinterPort::PrinterPort(HANDLE printer) : printer_(printer) { ReadPortFromPrinter(nullptr); }

PrinterPort::PrinterPort(const WCHAR* name) { SetPortName(name); }

PrinterPort::~PrinterPort() { CloseOwnedPrinter(); }

void PrinterPort::CloseOwnedPrinter() {
  if (ownsPrinter_ && printer_) {
    ClosePrinter(printer_);
    printer_ = nullptr;
  }
  ownsPrinter_ = false;
}

bool PrinterPort::Reinitialize(const WCHAR* name) {
  if (!portName_.empty()) {
    CloseOwnedPrinter();
    portName_.clear();
    address_.clear();
    monitorName_.clear();
    description_.clear();
    serverName_.clear();
    portType_ = kPortNotClassified;
    isNetworkPort_ = false;
  }
  return SetPortName(name);
}

void PrinterPort::SetParseUnknownAsHost(bool flag) { parseUnknownAsHost_ = flag; }
void PrinterPort::SetResolveClientPorts(bool flag) { resolveClientPorts_ = flag; }

bool PrinterPort::GetAddress(std::u16string& outAddress) {
  // A port whose name carries no address (COM1:, FILE:) has none to give.
  if (((ResolveNetworkPort() && !address_.empty()) || ParsePortName(resolveClientPorts_)) && !address_.empty()) {
    outAddress = address_;
    return true;
  }
  return false;
}

bool PrinterPort::ParsePortName(bool resolveFurther) {
  const std::u16string_view name = portName_;
  if (name.empty()) return false;
  auto takeNumber = [&](std::size_t after) { portNumber_ = LeadingNumber(name.substr(std::min(after, name.size()))); };
  if (StartsWith(name, u"\\\\")) {
    portType_ = kPortUnc;
    address_ = portName_;
  } else if (StartsWith(name, u"USB")) {
    portType_ = kPortUsb;
    takeNumber(3);
    address_ = portName_;
  } else if (StartsWith(name, u"DOT4_")) {
    portType_ = kPortDot4;
    takeNumber(5);
    address_ = portName_;
  } else if (StartsWith(name, u"LPT")) {
    portType_ = kPortParallel;
    takeNumber(3);
    address_ = portName_;
  } else if (StartsWith(name, u"FILE:")) {
    portType_ = kPortFile;
  } else if (StartsWith(name, u"COM")) {
    portType_ = kPortSerial;
  } else if (StartsWith(name, u"HST_")) {
    // A prefix without the address behind it names no port.
    if (name.size() == 4) return false;
    portType_ = kPortHostName;
    address_ = name.substr(4);
    portNumber_ = kRawPortNumber;
  } else if (StartsWith(name, u"IP_")) {
    if (name.size() == 3) return false;
    portType_ = kPortIpAddress;
    address_ = name.substr(3);
    portNumber_ = kRawPortNumber;
  } else if (StartsWith(name, u"IPX_")) {
    if (name.size() == 4) return false;
    portType_ = kPortIpx;
    address_ = name.substr(4);
  } else if (std::size_t raw = name.find(u":raw"); raw != std::u16string_view::npos) {
    if (raw == 0) return false;
    address_ = name.substr(0, raw);
    portNumber_ = kRawPortNumber;
    portType_ = AddressType(address_);
  } else if (StartsWith(name, u"WSD-")) {
    portType_ = kPortWsd;
    address_ = portName_;
  } else if (IsSessionPort()) {
    address_ = portName_;
    takeNumber(2);
    portType_ = kPortSession;
    if (resolveFurther) ResolveSessionPort();
  } else if (IsClientPort()) {
    address_ = portName_;
    portType_ = kPortClient;
    if (resolveFurther) ResolveClientPort();
  } else if (ParseIppPort()) {
    portNumber_ = kRawPortNumber;
    portType_ = kPortIpp;
  } else {
    return parseUnknownAsHost_ && ParseHostAndPort(portName_, address_, portNumber_, portType_);
  }
  return true;
}

bool PrinterPort::ParseHostAndPort(std::u16string_view text, std::u16string& outAddress, int& outPortNumber,
                                   int& outType) {
  const std::size_t colon = text.find(u':');
  // ":9100" names a port but no host.
  if (colon == 0 || text.empty()) return false;
  outAddress = text.substr(0, colon);
  outPortNumber = colon == std::u16string_view::npos ? kRawPortNumber : LeadingNumber(text.substr(colon + 1));
  outType = AddressType(outAddress);
  return true;
}

bool PrinterPort::IsExtendedRawPort() { return ResolveNetworkPort() && portNumber_ >= 9101 && portNumber_ <= 9108; }

std::u16string PrinterPort::GetCommunityName() { return ReadCommunityName(); }

bool PrinterPort::GetSessionClientMachine(std::u16string& out) {
  if (portType_ != kPortSession) return false;
  std::size_t cut = description_.find(u":  PRN");
  if (cut == std::u16string::npos) cut = description_.find(u": PRN");
  if (cut == std::u16string::npos) return false;
  out = u"\\\\" + description_.substr(0, cut);
  return true;
}

bool PrinterPort::SetPortName(const WCHAR* name) {
  if (!name || !name[0]) return false;
  portName_ = TextOf(name, 32767);
  // A name beginning with a backslash is a printer's name: its port is meant.
  if (name[0] == u'\\') ReadPortFromPrinter(portName_.c_str());
  return true;
}

void PrinterPort::OpenPrinterByName(const WCHAR* name) {
  if (!name || !name[0]) return;
  CloseOwnedPrinter();
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  HANDLE opened = nullptr;
  if (OpenPrinterW(name, &opened, &defaults)) {
    printer_ = opened;
    ownsPrinter_ = true;
  }
}

bool PrinterPort::ReadPortFromPrinter(const WCHAR* name) {
  const std::u16string requested(TextOf(name, 32767));
  if (!requested.empty()) OpenPrinterByName(requested.c_str());
  Block info = QueryPrinterInfo(printer_, 5);
  if (!info || !info.As<PRINTER_INFO_5W>()->pPortName) return false;
  portName_ = TextOf(info.As<PRINTER_INFO_5W>()->pPortName, 32767);
  if (StartsWith(portName_, u"\\")) {
    // A connection to another server's printer: that printer's own port is meant.
    const std::u16string connection = portName_;
    OpenPrinterByName(connection.c_str());
    Block remote = QueryPrinterInfo(printer_, 2);
    if (remote && remote.As<PRINTER_INFO_2W>()->pPortName)
      portName_ = TextOf(remote.As<PRINTER_INFO_2W>()->pPortName, 32767);
  }
  return true;
}

bool PrinterPort::IsClientPort() {
  const std::u16string_view name = portName_;
  if (name.empty()) return false;
  constexpr std::u16string_view kClient = u"client:";
  if (name.size() > kClient.size() && Upper(name.substr(0, kClient.size())) == u"CLIENT:") {
    const std::size_t second = name.find(u':', kClient.size());
    if (second != std::u16string_view::npos && second != kClient.size() && LeadingNumber(name.substr(kClient.size())) > 0)
      return true;
  }
  const std::u16string upper = Upper(name);
  return StartsWith(upper, u"CLIENT") && (Contains(upper, u"#\\") || Contains(upper, u"#/"));
}

bool PrinterPort::IsSessionPort() {
  const std::u16string_view name = portName_;
  if (!StartsWith(name, u"TS")) return false;
  if (name.find_first_of(u".:- ") != std::u16string_view::npos) return false;
  for (std::size_t i = 3; i < name.size(); ++i)
    if (name[i] < u'0' || name[i] > u'9') return false;
  return true;
}

void PrinterPort::CopyFrom(const PrinterPort& other) {
  portName_ = other.portName_;
  address_ = other.address_;
  monitorName_ = other.monitorName_;
  description_ = other.description_;
  serverName_ = other.serverName_;
  portType_ = other.portType_;
  portNumber_ = other.portNumber_;
  isNetworkPort_ = other.isNetworkPort_;
}

bool PrinterPort::ParseIppPort() {
  const std::u16string_view name = portName_;
  const std::size_t ipp = name.find(u"/.ipp");
  if (ipp == std::u16string_view::npos) return false;
  address_ = portName_;
  // scheme://host/.ipp/queue: the host. Two slashes after "/.ipp" name no host.
  const std::size_t slashes = name.find(u"//");
  if (slashes == std::u16string_view::npos || slashes + 2 > ipp) return false;
  address_ = name.substr(slashes + 2, ipp - slashes - 2);
  return true;
}

}  // namespace qv::device
