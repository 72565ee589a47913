// Ports redirected from remote-desktop clients, and ports of a print server's printers.
#include <vector>

#include "device/port_address.h"
#include "device/print_driver.h"
#include "device/printer_port.h"
#include "device/printer_port_dcom_wrapper.h"
#include "device/text_util.h"
#include "platform/spooler/spooler.h"
#include "platform/text/case.h"
#include "platform/win/errors.h"

namespace qv::device {

namespace {

// A printer-data text read size first (the size query must answer ERROR_MORE_DATA).
std::optional<std::u16string> ReadSizedPrinterText(HANDLE printer, const WCHAR* name) {
  if (!printer) return std::nullopt;
  DWORD type = 0, needed = 0;
  if (GetPrinterDataW(printer, name, &type, nullptr, 0, &needed) != ERROR_MORE_DATA || needed == 0)
    return std::nullopt;
  std::vector<BYTE> block(needed);
  if (GetPrinterDataW(printer, name, &type, block.data(), needed, &needed) != ERROR_SUCCESS) return std::nullopt;
  return TextFromBytes(block.data(), block.size());
}

}  // namespace

bool PrinterPort::ResolveSessionPort() {
  if (portType_ != kPortSession) return false;
  if (description_.empty() && !LookupPortInfo()) return false;
  const std::size_t colon = description_.find(u':');
  if (colon == std::u16string::npos) return false;
  const std::u16string serverPath = u"\\\\" + description_.substr(0, colon);
  Block info = QueryPrinterInfo(printer_, 1);
  if (!info || !info.As<PRINTER_INFO_1W>()->pName) return false;
  return ResolveRemotePort(serverPath, std::u16string(TextOf(info.As<PRINTER_INFO_1W>()->pName, 32767)));
}

bool PrinterPort::ResolveClientPort() {
  if (portType_ != kPortClient) return false;
  if (description_.empty() && !LookupPortInfo()) return false;
  Block info = QueryPrinterInfo(printer_, 5);
  if (!info) return false;
  const std::u16string printerName(TextOf(info.As<PRINTER_INFO_5W>()->pPrinterName, 32767));
  const std::u16string portName(TextOf(info.As<PRINTER_INFO_5W>()->pPortName, 32767));

  // "Printer (from CLIENT)": the client machine between the last space before the last ")" and it.
  std::u16string serverPath;
  const std::size_t close = printerName.rfind(u')');
  if (close != std::u16string::npos && close > 0) {
    const std::size_t space = printerName.rfind(u' ', close - 1);
    if (space != std::u16string::npos) serverPath = u"\\\\" + printerName.substr(space + 1, close - space - 1);
  }

  std::u16string alternative;
  if (const std::size_t last = portName.rfind(u':'); last != std::u16string::npos)
    alternative = u"\\\\" + portName.substr(0, portName.find(u':')) + u"\\" + portName.substr(last + 1);

  DWORD count = 0;
  Block printers = EnumClientNetworkPrinters(&count);
  std::u16string foundPort;
  for (DWORD i = 0; printers && i < count; ++i) {
    const auto& record = printers.As<PRINTER_INFO_2W>()[i];
    const std::u16string_view name = TextOf(record.pPrinterName, 32767);
    if (qv::text::EqualsNoCase(name, portName) || (!alternative.empty() && qv::text::EqualsNoCase(name, alternative))) {
      foundPort = TextOf(record.pPortName, 32767);
      break;
    }
  }
  if (foundPort.empty()) return false;
  if (ResolveRemotePort(serverPath, printerName)) return true;
  PrinterPort found(foundPort.c_str());
  if (!found.ParsePortName(false)) return false;
  CopyFrom(found);
  return true;
}

bool PrinterPort::SplitServerAndPrinter(const std::u16string& printerName, std::u16string& serverPath,
                                        std::u16string& outPrinterName) {
  // "Name (remark)": the remark goes, and the character before it.
  std::u16string trimmed = printerName;
  if (const std::size_t paren = printerName.rfind(u'('); paren != std::u16string::npos)
    trimmed = printerName.substr(0, paren == 0 ? 0 : paren - 1);
  auto server = ReadSizedPrinterText(printer_, u"PrintServerName");
  if (server) serverPath = u"\\\\" + *server;
  auto name = ReadSizedPrinterText(printer_, u"PrinterName");
  outPrinterName = name ? *name : trimmed;
  return !outPrinterName.empty() && server.has_value();
}

bool PrinterPort::ResolveRemotePort(const std::u16string& serverPath, const std::u16string& printerName) {
  std::u16string path = serverPath, name;
  if (SplitServerAndPrinter(printerName, path, name)) {
    const std::u16string remoteName = path + u"\\" + name;
    PrinterPort remote(remoteName.c_str());
    remote.SetParseUnknownAsHost(false);
    remote.SetResolveClientPorts(false);
    const bool resolved = (remote.ResolveNetworkPort() && !remote.Address().empty()) || remote.ParsePortName(false);
    if (resolved && remote.Address() != remoteName) {
      CopyFrom(remote);
      return true;
    }
  }
  PrintDriver driver(printerName.c_str());
  std::u16string directory;
  if (!driver.GetDriverDirectory(directory)) return false;
  PrinterPortDCOMWrapper wrapper(serverPath, name, directory);
  if (wrapper.PortName().empty() || wrapper.Address().empty() || wrapper.MonitorName().empty()) return false;
  portName_ = wrapper.PortName();
  address_ = wrapper.Address();
  monitorName_ = wrapper.MonitorName();
  description_ = wrapper.Description();
  return ParsePortName(false);
}

}  // namespace qv::device
