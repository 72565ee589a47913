// The driver comment lines of the job header: which printer and driver made the job, on which
// system, for which user and document, and when.
#include <iterator>
#include <optional>
#include <string>

#include "config/components.h"
#include "config/file_names.h"
#include "config/ini_helper.h"
#include "device/printer_identity.h"
#include "device/spooler_query.h"
#include "inject/device_facts.h"
#include "inject/outside_text.h"
#include "inject/pjl_header.h"
#include "inject/pjl_text.h"
#include "platform/kernel/system_info.h"
#include "platform/kernel/time.h"
#include "platform/registry/registry.h"
#include "platform/text/case.h"

namespace qv::inject {

namespace {

constexpr DWORD kProductNameBytes = 128 * sizeof(WCHAR);
constexpr size_t kDocumentBytes = 75;

// The file version "a.b.c.d" of a file, or nothing.
std::optional<std::string> VersionText(const WCHAR* file) {
  char text[256] = {};
  DWORD hasVersion = 0;
  if (file == nullptr || !qv::config::GetFileVersionText(file, text, &hasVersion)) return std::nullopt;
  return std::string(text);
}

// The version of the driver's dependent file named like the comment component.
std::optional<std::string> CommentComponentVersion(HANDLE printer) {
  const std::u16string component =
      qv::config::ComponentFileName(printer, qv::config::kCommentComponentKey, qv::config::kCommentComponentDefault);
  for (const std::u16string& file : qv::config::DriverDependentFiles(printer)) {
    WCHAR pathCopy[qv::config::kFileNameUnits];
    WCHAR fileName[qv::config::kFileNameUnits];
    if (component == qv::config::GetUpperFileName(file.c_str(), pathCopy, fileName)) return VersionText(file.c_str());
  }
  return std::nullopt;
}

// The version of the driver's main file, which must be the PostScript core driver's.
std::optional<std::string> PScriptVersion(HANDLE printer) {
  qv::device::Block block;
  if (!qv::device::GetDriverInfo3(printer, block) || block.size < sizeof(DRIVER_INFO_3W)) return std::nullopt;
  const WCHAR* driverFile = block.As<DRIVER_INFO_3W>()->pDriverPath;
  if (driverFile == nullptr) return std::nullopt;
  const std::u16string upper = qv::text::ToUpper(driverFile);
  if (upper.find(u"PSCRIPT5") == std::u16string::npos || upper.find(u".DLL") == std::u16string::npos)
    return std::nullopt;
  return VersionText(driverFile);
}

}  // namespace

void WriteDriverComments(DEVOBJ* pdevobj, IPrintOemDriverPS* helper, OEMDevMode* devmode) {
  OEMPDev* pdev = PDevOf(pdevobj);
  if (pdev == nullptr || devmode == nullptr || pdevobj->hPrinter == nullptr) return;
  const HANDLE printer = pdevobj->hPrinter;
  const DWORD encoding = pdev->iPJLEncoding;

  const std::optional<std::u16string> product = qv::device::ReadRegistryText(
      HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", u"ProductName", kProductNameBytes);
  if (!product) return;
  const std::optional<std::string> productText = AnsiOf(FilteredPjlText(*product, encoding));
  const std::optional<std::string> componentVersion = CommentComponentVersion(printer);
  const std::optional<std::string> pscriptVersion = PScriptVersion(printer);
  if (!productText || !componentVersion || !pscriptVersion) return;

  const JobRecord job(printer, pdev->dwJobId);
  if (!job || job->pPrinterName == nullptr || job->pDocument == nullptr) return;
  // A document name the encoding cannot carry as it is leaves the comments out altogether.
  bool replaced = false;
  FilteredPjlText(job->pDocument, encoding, &replaced);
  if (replaced) return;
  const std::optional<std::string> printerName = AnsiOf(FilteredPjlText(job->pPrinterName, encoding));
  const std::optional<std::string> document = Utf8Of(job->pDocument);
  if (!printerName || !document) return;

  const std::u16string_view ownName = BoundedText(devmode->userName, std::size(devmode->userName));
  const std::u16string userSource = !ownName.empty() ? std::u16string(ownName)
                                    : job->pUserName != nullptr ? std::u16string(job->pUserName)
                                                                : std::u16string();
  const std::optional<std::string> userName = FormatPJLUserName(helper, pdev, userSource.c_str(), printer);
  if (!userName || userName->empty()) return;

  SYSTEMTIME submitted{};
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &job->Submitted, &submitted)) return;
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&version))) return;

  Fragment<1000> lines;
  if (!lines.Format("@PJL COMMENT \"%s (%s); %s %d.%d.%d.%d; PScript %s\"\n", printerName->c_str(),
                    componentVersion->c_str(), productText->c_str(), static_cast<int>(version.dwMajorVersion),
                    static_cast<int>(version.dwMinorVersion), static_cast<int>(version.dwBuildNumber),
                    static_cast<int>(version.wProductType), pscriptVersion->c_str()))
    return;
  // A second line that does not fit is left out whole; the first still goes.
  lines.Format("@PJL COMMENT \"Username: %s; App Filename: %s; %d-%d-%d\"\n", userName->c_str(),
               Utf8Prefix(*document, kDocumentBytes).c_str(), submitted.wMonth, submitted.wDay, submitted.wYear);
  WriteThroughHelper(helper, pdevobj, lines);
}

}  // namespace qv::inject
