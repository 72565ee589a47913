// The usage line: which usage mode the printer description asks for, and checksums of who
// printed with which application, with the job's layout, the system, the port and the kind of
// installation. Only checksums and hexadecimal numbers travel, never the names themselves.
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "device/environment.h"
#include "device/printer_identity.h"
#include "device/spooler_query.h"
#include "inject/outside_text.h"
#include "inject/pjl_header.h"
#include "inject/pjl_text.h"
#include "platform/registry/registry.h"

namespace qv::inject {

namespace {

constexpr size_t kUsageLineSize = 120;

// The checksum as the usage line writes it: 0 would read as "no value", so it becomes 0xFFFF.
unsigned UsageCrc(const void* bytes, size_t count) {
  const uint16_t crc = Crc16Arc(bytes, count);
  return crc == 0 ? 0xFFFFu : crc;
}

// The option as a PJL token: characters that could end a field (","), the line or the command
// are left out.
std::u16string UsageToken(std::u16string_view option) {
  std::u16string token;
  for (const WCHAR c : option) {
    const bool keep = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                      c == u'_' || c == u'.' || c == u'-' || c == u'+' || c == u':';
    if (keep) token += c;
  }
  return token;
}

// The machine name of the job without its leading backslashes, up to the next one.
std::u16string_view BareMachineName(std::u16string_view machine) {
  const size_t start = machine.find_first_not_of(u'\\');
  if (start == std::u16string_view::npos) return {};
  machine.remove_prefix(start);
  return machine.substr(0, machine.find(u'\\'));
}

unsigned UsageFlags(const OEMPDev& pdev, const OEMDevMode& devmode, const DEVMODEW& publicDM) {
  const DWORD processor = devmode.printProcessorType;
  unsigned flags = 0;
  if (processor == 1 && ((devmode.booklet == 0 && devmode.printOnPaper != 0) || devmode.scalePercent != 100))
    flags |= 0x01;
  if (processor != 3 && devmode.pagesPerSheet != 1 && devmode.booklet == 0) flags |= 0x02;
  if (processor == 1 && pdev.bPosterPrinting == 1) flags |= 0x04;
  if (devmode.booklet == 0 && !(publicDM.dmDuplex == 1 && devmode.duplex == 1)) flags |= 0x08;
  if (processor != 3 && devmode.booklet != 0) flags |= 0x10;
  return flags;
}

const char* WindowsField() {
  switch (qv::device::Environment::Instance().GetWindowsKind()) {
    case qv::device::kWindows2000: return "08";
    case qv::device::kWindowsXp: return "20";
    case qv::device::kWindowsServer2003: return "40";
    default: return "";
  }
}

const char* PortField(HANDLE printer) {
  const int portClass = qv::device::GetPortTypeCode(printer);
  if (portClass >= 1 && portClass <= 5) return "01";
  return portClass == 6 ? "04" : "02";
}

unsigned InstallationField(HANDLE printer) {
  qv::device::Block block;
  if (!qv::device::GetDriverInfo3(printer, block) || block.size < sizeof(DRIVER_INFO_3W) ||
      block.As<DRIVER_INFO_3W>()->pName == nullptr)
    return 0;
  const std::u16string key =
      std::u16string(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + block.As<DRIVER_INFO_3W>()->pName;
  return qv::device::RegistryKeyExists(HKEY_LOCAL_MACHINE, key.c_str()) ? 2 : 1;
}

}  // namespace

uint16_t Crc16Arc(const void* bytes, size_t count) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  uint16_t crc = 0;
  for (size_t i = 0; i < count; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

std::optional<std::string> FormatUsage(IPrintOemDriverPS* /*helper*/, OEMPDev* pdev, OEMDevMode* devmode,
                                       DEVMODEW* publicDM, HANDLE printer, const WCHAR* option) {
  if (pdev == nullptr || devmode == nullptr || publicDM == nullptr || printer == nullptr || option == nullptr)
    return std::nullopt;
  Fragment<kUsageLineSize> line;
  line.Append("@PJL USAGE = ");

  // "LNNAME" asks for the logon name; the part after its "_" names the mode.
  std::u16string_view mode = option;
  const bool logonName = mode.find(u"LNNAME") != std::u16string_view::npos;
  if (logonName) {
    if (const size_t underscore = mode.find(u'_'); underscore != std::u16string_view::npos) {
      std::u16string_view part = mode.substr(underscore + 1);
      part = part.substr(0, part.find(u'_'));
      if (!part.empty()) mode = part;
    }
  }
  const std::optional<std::string> modeText = Utf8Of(UsageToken(mode));
  if (!modeText) return std::nullopt;
  line.Append(*modeText);
  line.Append(",");

  // Only as many bytes as the name has UTF-16 units are summed.
  if (logonName) {
    const std::u16string_view name = BoundedText(devmode->storeUserName, std::size(devmode->storeUserName));
    const std::optional<std::string> bytes = Utf8Of(name);
    if (!bytes) return std::nullopt;
    line.Format("%02x", UsageCrc(bytes->data(), name.size()));
  } else if (const JobRecord job(printer, pdev->dwJobId); job) {
    if (job->pMachineName == nullptr) return std::nullopt;
    const std::u16string_view name = BareMachineName(job->pMachineName);
    const std::optional<std::string> bytes = Utf8Of(name);
    if (!bytes) return std::nullopt;
    line.Format("%02x", UsageCrc(bytes->data(), name.size()));
  }
  line.Append(",");

  char application[sizeof devmode->appFileName];
  const size_t applicationLength = strnlen(devmode->appFileName, sizeof devmode->appFileName);
  for (size_t i = 0; i < applicationLength; ++i) {
    const char c = devmode->appFileName[i];
    application[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  line.Format("%02x,%02x,%s,%s,%02x\r\n", UsageCrc(application, applicationLength),
              UsageFlags(*pdev, *devmode, *publicDM), WindowsField(), PortField(printer), InstallationField(printer));
  // A line that does not fit is not sent at all.
  if (line.Refused()) return std::nullopt;
  return std::string(line.view());
}

}  // namespace qv::inject
