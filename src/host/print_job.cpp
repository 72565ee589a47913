#include "host/print_job.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "devmode/devmode_zlib.h"
#include "devmode/oem_devmode.h"
#include "devmode_tool/devmode_commands.h"
#include "devmode_tool/devmode_fields.h"
#include "devmode_tool/devmode_json.h"
#include "devmode_tool/public_devmode_json.h"
#include "host/drawing_calls.h"
#include "host/interruption.h"
#include "host/job.h"
#include "host/page_records.h"
#include "platform/ddk/devmode.h"
#include "platform/ddk/hooked_calls.h"
#include "platform/ddk/oem_interfaces.h"
#include "platform/ddk/spooler_records.h"
#include "platform/gdi/engine_objects.h"
#include "platform/kernel/message.h"
#include "platform/machine/current.h"
#include "platform/machine/machine.h"
#include "platform/spooler/spooler.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "platform/win/last_error.h"
#include "support/postscript_text.h"

namespace qv::host {
namespace {

using qv::text::ToUtf8;

constexpr ULONG kPageRecordBytes = 500;
constexpr ULONG kEscapeJobSettings = 3880;
constexpr ULONG kJobSettingsRecordBytes = 11636;


// Why a plug-in call failed: the system's text for its last error, and the code.
std::string Reason(DWORD error) {
  WCHAR text[256] = {};
  std::string reason;
  if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 256,
                     nullptr) != 0) {
    reason = ToUtf8(qv::text::View(text));
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    reason += " ";
  }
  return reason + "(error " + std::to_string(error) + ")";
}

std::vector<BYTE> DriverInfo3(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
  std::vector<BYTE> block(needed);
  if (needed == 0 || !GetPrinterDriverW(printer, nullptr, 3, block.data(), needed, &needed)) return {};
  return block;
}

std::string ReadMachineFile(const std::u16string& path, const char* what) {
  auto machine = qv::machine::CurrentMachine();
  const auto bytes = machine ? machine->ReadFile(path) : std::nullopt;
  if (!bytes) throw JobError(1, std::string(what) + " " + ToUtf8(path) + " cannot be read");
  return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

std::u16string DataFileOf(HANDLE printer) {
  const std::vector<BYTE> driver = DriverInfo3(printer);
  if (driver.empty()) throw JobError(1, "the printer's driver cannot be read");
  const auto* info = reinterpret_cast<const DRIVER_INFO_3W*>(driver.data());
  if (info->pDataFile == nullptr || info->pDataFile[0] == 0) throw JobError(1, "the printer's driver has no PPD file");
  return std::u16string(qv::text::View(info->pDataFile));
}

std::vector<BYTE> PrinterInfo2(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> block(needed);
  if (needed == 0 || !GetPrinterW(printer, 2, block.data(), needed, &needed)) return {};
  return block;
}

// The rendering plug-in among the driver's files: the dependent file named QVKRM5.DLL, else
// that name in the folder of the driver file.
std::u16string PluginModulePath(HANDLE printer) {
  const std::vector<BYTE> driver = DriverInfo3(printer);
  if (driver.empty()) throw JobError(1, "the printer's driver cannot be read");
  const auto* info = reinterpret_cast<const DRIVER_INFO_3W*>(driver.data());
  for (const WCHAR* file = info->pDependentFiles; file != nullptr && *file != 0; file += qv::text::Length(file) + 1) {
    const std::u16string_view path = qv::text::View(file);
    if (path.size() >= 10 && qv::text::EqualsNoCase(path.substr(path.size() - 10), u"QVKRM5.DLL")) {
      return std::u16string(path);
    }
  }
  std::u16string folder(qv::text::View(info->pDriverPath));
  folder.resize(folder.find_last_of(u'\\') == std::u16string::npos ? 0 : folder.find_last_of(u'\\') + 1);
  return folder + u"QVKRM5.DLL";
}

// The value of a --set as JSON: a number or true/false when it reads as one, a list of values
// when it is a JSON array ("[1,2,3]"), else the text.
nlohmann::json FieldValue(const std::string& text) {
  if (text == "true" || text == "false") return text == "true";
  if (!text.empty() && text.front() == '[') {
    nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
    if (!list.is_discarded()) return list;
  }
  char* end = nullptr;
  const long long whole = std::strtoll(text.c_str(), &end, 10);
  if (!text.empty() && end != nullptr && *end == 0) return whole;
  const double real = std::strtod(text.c_str(), &end);
  if (!text.empty() && end != nullptr && *end == 0) return real;
  return text;
}

// The device mode's paper code of a PPD page size: the sizes the sample PPD names, else a
// user-defined size (a custom size "Custom.WxH" or one the code list lacks).
SHORT PaperCodeOf(const std::string& name) {
  static const std::pair<const char*, SHORT> kCodes[] = {
      {"A4", DMPAPER_A4}, {"A3", DMPAPER_A3}, {"A5", DMPAPER_A5}, {"Letter", DMPAPER_LETTER}, {"Legal", DMPAPER_LEGAL}};
  for (const auto& [ppdName, code] : kCodes) {
    if (name == ppdName) return code;
  }
  return DMPAPER_USER;
}

// Why the job's bytes did not all reach the spool file, for the user.
std::string SpoolWriteFailure(const std::string& why) {
  return "the job could not be spooled: " + why + "; it was not printed and has been removed";
}
std::string SpoolWriteFailure(DWORD error, std::uint64_t written) {
  std::string why = error == ERROR_DISK_FULL
                        ? "the disk is full or the spool file reached the file-size limit"
                        : "the spool file cannot be written (error " + std::to_string(error) + ")";
  return SpoolWriteFailure(why + " after " + std::to_string(written) + " bytes");
}

// A spooler call that failed: a machine that another program keeps locked is busy (the tools
// advise to try again), anything else is the failure named.
[[noreturn]] void ThrowSpoolerFailure(const char* what) {
  const DWORD error = GetLastError();
  if (error == ERROR_BUSY) {
    throw qv::machine::MachineError(std::string(what) + ": the machine is busy (another program holds machine.db)",
                                    qv::machine::MachineFault::Busy);
  }
  throw JobError(1, std::string(what) + " (error " + std::to_string(error) + ")");
}

// Tenths of a millimetre of a length in points.
SHORT Tenths(double points) { return static_cast<SHORT>(std::lround(points * 254.0 / 72.0)); }


}  // namespace

namespace detail {

// Called from inside the plug-in too (its writes through the core driver's services), so a
// failure is kept, not thrown, and every later write dropped: after a short write the spool
// file lacks bytes in the middle. The host throws it at its next check (ThrowIfWriteFailed).
void Job::Flush() {
  if (pending_.empty()) return;
  if (writeError_.empty()) {
    const DWORD size = static_cast<DWORD>(pending_.size());
    DWORD written = 0;
    SetLastError(ERROR_SUCCESS);
    const HRESULT hr = plugin_->WritePrinter(&devobj_, pending_.data(), size, &written);
    if (FAILED(hr) || written != size) {
      writeError_ = SpoolWriteFailure(GetLastError(), result_.bytes + written);
    } else {
      result_.bytes += size;
      flushed_ = true;
    }
  }
  pending_.clear();
}

void Job::SendNow() {
  if (!output_.streaming()) return;
  Flush();
  SendWritten();
}

// Only from the host's own steps: the destination may throw, which must not cross the plug-in.
void Job::SendWritten() {
  ThrowIfWriteFailed();
  if (!flushed_ || !output_.streaming()) return;
  flushed_ = false;
  output_.Forward();
}

void Job::ThrowIfWriteFailed() const {
  if (!writeError_.empty()) throw JobError(1, writeError_);
}

DWORD Job::WriteFromDevice(PDEVOBJ pdevobj, PVOID buffer, DWORD count) {
  auto* job = static_cast<Job*>(pdevobj->hEngine);
  job->Write(std::string_view(static_cast<const char*>(buffer), count));
  return count;
}

void Job::Inject(DWORD index, bool inDictionary) {
  if (inDictionary) Write(std::string(kEnterHost) + "\n");
  DWORD result = 0;
  if (FAILED(plugin_->Command(&devobj_, index, nullptr, 0, &result))) {
    throw JobError(1, "the plug-in failed at injection point " + std::to_string(index) + ": " + Reason(GetLastError()));
  }
  if (inDictionary) Write("\n" + std::string(kLeaveHost));
  // Each injection point is back in the host's own code, where a job may be stopped.
  ThrowIfWriteFailed();
  ThrowIfInterrupted();
}

// The end of the page setup: what the plug-in writes there becomes the procedure QVpagesetup
// and runs, so that a page that asks the page device for another paper, which resets the
// graphics state, gets the plug-in's page setup (its half turn) again on the new paper.
void Job::InjectEndPageSetup() {
  Write(std::string(kEnterHost) + " /QVpagesetup {\n");
  DWORD result = 0;
  if (FAILED(plugin_->Command(&devobj_, PSINJECT_ENDPAGESETUP, nullptr, 0, &result))) {
    throw JobError(1, "the plug-in failed at injection point " + std::to_string(PSINJECT_ENDPAGESETUP) + ": " + Reason(GetLastError()));
  }
  Write("\n} bd QVpagesetup " + std::string(kLeaveHost));
  ThrowIfWriteFailed();
  ThrowIfInterrupted();
}

void Job::OpenPrinterAndDriver() {
  printer_ = std::make_unique<Printer>(request_.printer);
  if (printer_->handle == nullptr) throw JobError(2, "no printer \"" + ToUtf8(request_.printer) + "\" on the machine");
  ReadFeatures(DataFileOf(printer_->handle));
  LoadPlugin(PluginModulePath(printer_->handle));
}

void Job::ReadFeatures(const std::u16string& dataFile) {
  const std::string text = ReadMachineFile(dataFile, "the printer's PPD file");
  std::string error;
  ppd_ = PpdFeatures::FromBytes(text, error);
  if (!ppd_) throw JobError(1, ToUtf8(dataFile) + ": " + error);
  for (const auto& [feature, option] : request_.ppdOptions) {
    if (!ppd_->Mark(feature, option, error)) throw JobError(2, error);
  }
  services_.featureOption = [this](std::string_view feature) { return ppd_->MarkedOption(feature); };
  services_.trueTypeDownloadFormat = 1;
  services_.output = [this](std::string_view bytes) { Write(bytes); };
}

void Job::MakePublicDevMode() {
  const std::vector<BYTE> info = PrinterInfo2(printer_->handle);
  const auto* printer = info.empty() ? nullptr : reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
  if (printer != nullptr && printer->pDevMode != nullptr) {
    std::memcpy(&publicDM_, printer->pDevMode, sizeof publicDM_);
    publicDM_.dmDriverExtra = 0;
  } else {
    publicDM_ = qv::devmode::DefaultPublicDevMode();
  }
  if (request_.paper) {
    std::string error;
    if (!ppd_->MarkPageSize(*request_.paper, error)) throw JobError(2, error);
  }
  const auto size = ppd_->MarkedPageSize();
  if (size) {
    page_.width = size->width, page_.length = size->length;
    page_.left = size->left, page_.bottom = size->bottom, page_.right = size->right, page_.top = size->top;
    const std::u16string form = qv::text::FromUtf8(size->name).substr(0, CCHFORMNAME - 1);
    std::memset(publicDM_.dmFormName, 0, sizeof publicDM_.dmFormName);
    std::memcpy(publicDM_.dmFormName, form.data(), form.size() * sizeof(WCHAR));
    publicDM_.dmPaperWidth = Tenths(size->width);
    publicDM_.dmPaperLength = Tenths(size->length);
    publicDM_.dmPaperSize = PaperCodeOf(size->name);
    publicDM_.dmFields |= DM_FORMNAME | DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
  }
  if (const auto resolution = ppd_->MarkedOption("Resolution")) {
    const int dpi = std::atoi(resolution->c_str());
    if (dpi > 0) page_.dpi = dpi;
  }
  publicDM_.dmPrintQuality = static_cast<SHORT>(page_.dpi);
  publicDM_.dmYResolution = static_cast<SHORT>(page_.dpi);
  if (request_.copies) {
    if (*request_.copies < 1 || *request_.copies > 9999) throw JobError(2, "copies must be 1 to 9999");
    publicDM_.dmCopies = static_cast<SHORT>(*request_.copies);
    publicDM_.dmFields |= DM_COPIES;
  }
  if (request_.collate) {
    publicDM_.dmCollate = DMCOLLATE_TRUE;
    publicDM_.dmFields |= DM_COLLATE;
  }
  std::string error;
  if (request_.duplex) {
    const std::string& d = *request_.duplex;
    if (d != "none" && d != "long" && d != "short") throw JobError(2, "duplex must be none, long or short");
    publicDM_.dmDuplex = d == "none" ? DMDUP_SIMPLEX : d == "long" ? DMDUP_VERTICAL : DMDUP_HORIZONTAL;
    publicDM_.dmFields |= DM_DUPLEX;
    ppd_->Mark("Duplex", d == "none" ? "None" : d == "long" ? "DuplexNoTumble" : "DuplexTumble", error);
  }
  if (request_.orientation) {
    const std::string& o = *request_.orientation;
    if (o != "portrait" && o != "landscape") throw JobError(2, "orientation must be portrait or landscape");
    publicDM_.dmOrientation = o == "portrait" ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE;
    publicDM_.dmFields |= DM_ORIENTATION;
  }
  if (request_.gray) {
    publicDM_.dmColor = DMCOLOR_MONOCHROME;
    publicDM_.dmFields |= DM_COLOR;
  }
  if (request_.mediaType) {
    const std::u16string name = qv::text::FromUtf8(*request_.mediaType);
    const int count = DeviceCapabilitiesW(request_.printer.c_str(), nullptr, DC_MEDIATYPENAMES, nullptr, nullptr);
    std::vector<WCHAR> names(static_cast<size_t>(count > 0 ? count : 0) * 64 + 1);
    std::vector<DWORD> ids(static_cast<size_t>(count > 0 ? count : 0) + 1);
    DeviceCapabilitiesW(request_.printer.c_str(), nullptr, DC_MEDIATYPENAMES, names.data(), nullptr);
    DeviceCapabilitiesW(request_.printer.c_str(), nullptr, DC_MEDIATYPES, reinterpret_cast<LPWSTR>(ids.data()),
                        nullptr);
    bool found = false;
    for (int i = 0; i < count && !found; ++i) {
      if (qv::text::View(names.data() + i * 64) == name) {
        publicDM_.dmMediaType = ids[static_cast<size_t>(i)];
        publicDM_.dmFields |= DM_MEDIATYPE;
        found = true;
      }
    }
    if (!found) throw JobError(2, "the printer has no media type \"" + *request_.mediaType + "\"");
  }
}

void Job::LoadPlugin(const std::u16string& modulePath) {
  module_ = std::make_unique<PluginModule>(modulePath);
  if (!module_->Loaded()) throw JobError(1, "the plug-in module " + ToUtf8(modulePath) + " cannot be loaded");
  plugin_ = module_->CreatePlugin();
  if (plugin_ == nullptr) throw JobError(1, "the plug-in object cannot be made");
  plugin_->PublishDriverInterface(&services_);
}

void Job::MakePrivateDevMode() {
  DWORD size = 0;
  OEMDMPARAM param{};
  param.cbSize = sizeof param;
  param.hPrinter = printer_->handle;
  param.hModule = module_->handle;
  param.pPublicDMIn = &publicDM_;
  param.pPublicDMOut = &publicDM_;
  DWORD signature = 0;
  DWORD needed = 0;
  if (plugin_->GetInfo(OEMGI_GETSIGNATURE, &signature, sizeof signature, &needed) != S_OK) {
    throw JobError(1, "the plug-in does not answer");
  }
  // The size comes back in cbBufSize.
  param.pOEMDMOut = nullptr;
  param.cbBufSize = 0;
  if (plugin_->DevMode(OEMDM_SIZE, &param) != S_OK || param.cbBufSize == 0) {
    throw JobError(1, "the plug-in gives no device mode size");
  }
  size = param.cbBufSize;
  std::vector<BYTE> defaults(size);
  param.pOEMDMOut = defaults.data();
  param.cbBufSize = size;
  if (plugin_->DevMode(OEMDM_DEFAULT, &param) != S_OK) throw JobError(1, "the plug-in gives no default device mode");

  // The user's settings: the defaults with the fields asked for, packed again.
  DevModeZLIB zlib;
  const BYTE* expanded = zlib.Expand(defaults.data());
  if (expanded == nullptr) throw JobError(1, "the plug-in's default device mode does not expand");
  std::vector<BYTE> record(expanded, expanded + kOEMDevModeSize);
  for (const auto& [name, value] : request_.fields) {
    const auto* field = qv::devmode::FindField(qv::devmode::OEMDevModeFields(), name);
    if (field == nullptr) throw JobError(2, "no device-mode field \"" + name + "\"");
    try {
      qv::devmode::ApplyField(FieldValue(value), *field, record.data());
    } catch (const std::exception& e) {
      throw JobError(2, e.what());
    }
  }
  const BYTE* stored = zlib.Compress(record.data());
  if (stored == nullptr) throw JobError(2, "the device-mode fields do not fit the stored form");
  std::vector<BYTE> user(stored, stored + size);

  privateDM_ = defaults;
  param.pOEMDMIn = user.data();
  param.pOEMDMOut = privateDM_.data();
  if (plugin_->DevMode(OEMDM_MERGE, &param) != S_OK) throw JobError(1, "the plug-in refused the device mode");
  const BYTE* merged = zlib.Expand(privateDM_.data());
  if (merged == nullptr) throw JobError(1, "the merged device mode does not expand");
  std::memcpy(&settings_, merged, sizeof settings_);
}

void Job::EnableDevice() {
  hooks_ = DRVENABLEDATA{};
  if (plugin_->EnableDriver(PRINTER_OEMINTF_VERSION, sizeof hooks_, &hooks_) != S_OK) {
    throw JobError(1, "the plug-in refused EnableDriver");
  }
  const bool landscape = publicDM_.dmOrientation == DMORIENT_LANDSCAPE;
  PageGeometry device = page_;
  if (landscape) {
    device = {page_.length, page_.width, page_.length - page_.top, page_.left, page_.length - page_.bottom,
              page_.right, page_.dpi};
  }
  gdiInfo_ = GdiInfoOf(device);
  devInfo_ = DEVINFO{};
  devInfo_.flGraphicsCaps = 0x0008;
  procs_.DrvWriteSpoolBuf = &Job::WriteFromDevice;
  devobj_.dwSize = sizeof devobj_;
  devobj_.hEngine = this;
  devobj_.hPrinter = printer_->handle;
  devobj_.hOEM = module_->handle;
  devobj_.pPublicDM = &publicDM_;
  devobj_.pOEMDM = privateDM_.data();
  devobj_.pDrvProcs = &procs_;
  DRVENABLEDATA core = HostDrawingCalls();
  PDEVOEM record = nullptr;
  WCHAR* name = const_cast<WCHAR*>(request_.printer.c_str());
  if (plugin_->EnablePDEV(&devobj_, name, 0, nullptr, sizeof gdiInfo_, &gdiInfo_, sizeof devInfo_, &devInfo_, &core,
                          &record) != S_OK) {
    throw JobError(1, "the plug-in refused EnablePDEV");
  }
  devobj_.pdevOEM = record;
  surface_.dhpdev = &devobj_;
  // The sheet in device pixels, as the page stands: the host's image calls place bitmaps on it.
  surface_.iType = STYPE_DEVICE;
  surface_.sizlBitmap = {static_cast<LONG>(std::lround(device.width * page_.dpi / 72.0)),
                         static_cast<LONG>(std::lround(device.length * page_.dpi / 72.0))};
  enabled_ = true;
  layout_ = LayoutFor(PagesPerSheetOf(settings_.pagesPerSheet), landscape);
}

void Job::StartJob() {
  std::u16string title = request_.title;
  if (title.empty()) {
    const size_t slash = request_.documentPath.find_last_of('/');
    title = qv::text::FromUtf8(slash == std::string::npos ? request_.documentPath
                                                          : request_.documentPath.substr(slash + 1));
  }
  // The journalled (EMF) path carries what the plug-in draws itself; plain jobs go raw.
  const bool journalled =
      settings_.wmEnabled == 1 || layout_.pagesPerSheet != 1 || settings_.booklet != 0 || manualDuplex_;
  std::u16string datatype = journalled ? u"NT EMF 1.008" : u"RAW";
  DOC_INFO_1W doc{};
  doc.pDocName = title.data();
  doc.pDatatype = datatype.data();
  jobId_ = StartDocPrinterW(printer_->handle, 1, reinterpret_cast<LPBYTE>(&doc));
  if (jobId_ == 0) ThrowSpoolerFailure("the spooler cannot start the job");
  docStarted_ = true;
  result_.jobId = jobId_;
  if (request_.output) {
    auto machine = qv::machine::CurrentMachine();
    qv::kernel::UniqueFd spool = machine ? machine->OpenJobSpoolData(jobId_) : qv::kernel::UniqueFd();
    if (!spool) throw JobError(1, "the job's spool file cannot be read back to send the job on");
    output_.Open(std::move(spool));
    flushBytes_ = kStreamFlushBytes;
  }
  if (!request_.user.empty()) SetJobUser();
  if (!request_.machineName.empty()) SetJobMachineName();
  if (auto startDoc = Hook<PFN_DrvStartDoc>(INDEX_DrvStartDoc); startDoc && !startDoc(&surface_, title.data(), jobId_)) {
    throw JobError(1, "the plug-in refused to start the document: " + Reason(GetLastError()));
  }
}

// The job is the given user's, as when that user printed it.
void Job::SetJobUser() {
  DWORD needed = 0;
  GetJobW(printer_->handle, jobId_, 2, nullptr, 0, &needed);
  std::vector<BYTE> block(needed);
  if (needed == 0 || !GetJobW(printer_->handle, jobId_, 2, block.data(), needed, &needed)) {
    throw JobError(1, "the spooler's job record cannot be read");
  }
  auto* job = reinterpret_cast<JOB_INFO_2W*>(block.data());
  std::u16string user = request_.user;
  job->pUserName = user.data();
  job->Position = 0;
  if (!SetJobW(printer_->handle, jobId_, 2, block.data(), 0)) throw JobError(1, "the job's user cannot be set");
}

// The job came from another computer, as a job that a print server received. The spooler keeps
// the machine name read-only (SetJobW ignores it), so the host writes the record itself, before
// the plug-in reads it for the PJL header and the accounting lines.
void Job::SetJobMachineName() {
  auto db = qv::machine::CurrentDatabase();
  if (!db) throw JobError(1, "the job's machine name cannot be set");
  auto lock = db->Lock();
  db->Prepare("UPDATE jobs SET machine_name = ? WHERE id = ?").Bind(1, ToUtf8(request_.machineName)).Bind(2, jobId_).Run();
}

void Job::SendPageRecord(int number) {
  BYTE record[kPageRecordBytes] = {};
  auto put32 = [&](size_t at, DWORD v) { std::memcpy(record + at, &v, 4); };
  auto put16 = [&](size_t at, SHORT v) { std::memcpy(record + at, &v, 2); };
  const bool landscape = publicDM_.dmOrientation == DMORIENT_LANDSCAPE;
  const double w = landscape ? page_.length : page_.width, l = landscape ? page_.width : page_.length;
  put32(8, static_cast<DWORD>(std::lround(w * page_.dpi / 72.0)));
  put32(12, static_cast<DWORD>(std::lround(l * page_.dpi / 72.0)));
  // A document read once has the count its header gives, or none (0) when the plug-in needs
  // none; pages past a header's count count themselves.
  const int count = once_ && totalPages_ > 0 ? std::max(totalPages_, number) : totalPages_;
  put32(20, static_cast<DWORD>(count));
  put32(44, number == count ? 1 : 0);
  put32(52, static_cast<DWORD>(number));
  put16(72, landscape ? 2 : 1);
  if (auto escape = Hook<PFN_DrvEscape>(INDEX_DrvEscape)) escape(&surface_, kEscapePageRecord, sizeof record, record, 0, nullptr);
}

void Job::WritePage(DscPage& page, int number, int ordinal) {
  const int perSheet = layout_.pagesPerSheet;
  const bool sheetStart = (number - 1) % perSheet == 0;
  SendPageRecord(number);
  // The label is the document's text: it keeps printable characters only.
  const std::string label = qv::support::DscLineText(page.label);
  Write("%%Page: " + (label.empty() ? std::to_string(number) : label) + " " +
        std::to_string(ordinal != 0 ? ordinal : number) + "\n");
  Write("%%BeginPageSetup\n");
  if (sheetStart) Write(ppd_->EmitCode(PpdFeatures::Section::kPageSetup));
  Inject(PSINJECT_BEGINPAGESETUP, true);
  InjectEndPageSetup();
  // The sheet starts after the plug-in's page setup: its N-up definition then sees the setting
  // of a page ("/sepnup 12"), and its half turn of the sheet is made before the placement.
  if (sheetStart && layout_.placed) {
    const bool landscape = publicDM_.dmOrientation == DMORIENT_LANDSCAPE;
    Write(InHost(SheetStart(layout_, landscape ? page_.length : page_.width, landscape ? page_.width : page_.length)));
  }
  Write(InHost("QVpagebegin QVplace"));
  Write("%%EndPageSetup\n");
  if (auto startPage = Hook<PFN_DrvStartPage>(INDEX_DrvStartPage)) startPage(&surface_);
  if (settings_.wmEnabled == 1) {
    const bool landscape = publicDM_.dmOrientation == DMORIENT_LANDSCAPE;
    DrawWatermarkText(hooks_, surface_, settings_, landscape ? page_.length : page_.width,
                      landscape ? page_.width : page_.length, [this](std::string_view text) { Write(text); });
  }
  WritePageContent(page, number);
  Inject(PSINJECT_SHOWPAGE, true);
  Write(InHost("QVpageend"));
  // A document read once learns its last page only after it: its last sheet ends there.
  const bool last = !once_ && number == totalPages_;
  if (number % perSheet == 0 || last) ++result_.sheets;
  if (last && number % perSheet != 0) Write(InHost("QVrealshowpage"));
  // The first page goes out at once; later ones as the spool file takes them.
  if (number == 1) {
    SendNow();
  } else {
    SendWritten();
  }
}

void Job::WritePageContent(DscPage& page, int number) {
  if (drawn_) {
    drawn_->DrawPage(number, DrawingTargetOf());
    ThrowIfWriteFailed();
    return;
  }
  Write(page.setup);
  std::string error;
  if (!page.WriteContent([this](std::string_view bytes) { Write(bytes); }, error)) {
    throw JobError(1, request_.documentPath + ": " + error);
  }
}

// The page as it stands (a landscape page turned a quarter onto the sheet, as PaperOf gives it)
// and the plug-in's image hook, for a drawn page.
DrawingTarget Job::DrawingTargetOf() {
  DrawingTarget target;
  target.stretchBlt = Hook<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt);
  if (target.stretchBlt == nullptr) throw JobError(1, "the plug-in does not hook DrvStretchBlt");
  target.surface = &surface_;
  target.dpi = page_.dpi;
  const PageGeometry& p = page_;
  target.page = {p.width, p.length, p.left, p.bottom, p.right, p.top};
  if (publicDM_.dmOrientation == DMORIENT_LANDSCAPE) {
    target.page = {p.length, p.width, p.bottom, p.width - p.right, p.top, p.width - p.left};
  }
  target.scaling = request_.printScaling ? PrintScalingOf(*request_.printScaling).value_or(PrintScaling::kAuto)
                                         : PrintScaling::kAuto;
  target.write = [this](std::string_view bytes) { Write(bytes); };
  return target;
}

// What the driver's own components learn before the pages: the job settings record of escape
// 3880, whose manual-duplex field also says when the media forces manual duplex, and the order
// of the second pass.
void Job::ReadJobSettings() {
  // Fields of the job settings record that the host reads (offsets in the record).
  constexpr size_t kSettingsManualDuplex = 1672;
  constexpr size_t kSettingsEvenFirst = 1692;
  constexpr size_t kSettingsSimplexJob = 5576;
  constexpr size_t kSettingsSpeedMech = 5580;
  manualDuplex_ = settings_.manualDuplex == 1;
  // What the plug-in does with the document's page count: a watermark and page borders are
  // drawn on the pages up to it, and a printer of the speed mechanism is told the last page.
  countNeeded_ = settings_.wmEnabled == 1 || (settings_.pageBorders == 1 && layout_.pagesPerSheet != 1);
  auto escape = Hook<PFN_DrvEscape>(INDEX_DrvEscape);
  if (escape == nullptr) return;
  std::vector<BYTE> record(kJobSettingsRecordBytes, 0);
  escape(&surface_, kEscapeJobSettings, 0, nullptr, kJobSettingsRecordBytes, record.data());
  DWORD manual = 0, evenFirst = 1;
  std::memcpy(&manual, record.data() + kSettingsManualDuplex, 4);
  std::memcpy(&evenFirst, record.data() + kSettingsEvenFirst, 4);
  manualDuplex_ = manualDuplex_ || manual == 1;
  backsFromLast_ = evenFirst != 0;
  DWORD speedMech = 0, simplexJob = 0;
  std::memcpy(&speedMech, record.data() + kSettingsSpeedMech, 4);
  std::memcpy(&simplexJob, record.data() + kSettingsSimplexJob, 4);
  countNeeded_ = countNeeded_ || (speedMech == 1 && simplexJob == 1);
  // The passes are printed one side at a time: the device must not turn the sheets itself.
  std::string error;
  if (manualDuplex_ && ppd_->MarkedOption("Duplex")) ppd_->Mark("Duplex", "None", error);
}

void Job::OpenDocument() {
  const std::string& path = request_.documentPath;
  source_ = std::make_unique<DocumentStream>(path);
  in_ = std::make_unique<std::istream>(source_.get());
  // A stop while the reader waits for a pipe's bytes reaches the job (not a failed read).
  in_->exceptions(std::ios::badbit);
  reader_ = std::make_unique<DscReader>(*in_);
  std::string error;
  // A refused document may be what a failed conversion left: its reason comes first.
  auto refuse = [&](int pages) {
    if (request_.documentEnded) request_.documentEnded(pages);
    throw JobError(2, path + ": " + error);
  };
  if (!Arranged()) {
    if (!reader_->ReadHeadOnce(error)) refuse(-1);
    const int declared = reader_->header().pages;
    if (!countNeeded_ || declared > 0) {
      // The header's count stands for the pages (0: not known, and not needed).
      once_ = true;
      totalPages_ = std::max(declared, 0);
      return;
    }
    source_->MakeSeekable();
    in_->clear();
    in_->seekg(0);
    reader_ = std::make_unique<DscReader>(*in_);
  }
  source_->MakeSeekable();
  if (!reader_->ReadHead(error)) refuse(0);
  totalPages_ = reader_->pages();
}

void Job::WriteDocument() {
  // A drawn document has no PostScript of its own: the reader then reads an empty document and
  // its parts are never asked for.
  if (!reader_) reader_ = std::make_unique<DscReader>(none_);
  DscReader& reader = *reader_;
  std::string error;
  // The document's parts go into the job as they are read.
  const DscSink write = [this](std::string_view bytes) { Write(bytes); };
  auto copied = [&](bool done) {
    if (!done) throw JobError(1, request_.documentPath + ": " + error);
  };
  auto part = [&](bool (DscReader::*writer)(const DscSink&, std::string&)) {
    if (!drawn_) copied((reader.*writer)(write, error));
  };

  Inject(PSINJECT_BEGINSTREAM, false);
  Write("@PJL ENTER LANGUAGE=POSTSCRIPT\n");
  Inject(PSINJECT_PSADOBE, false);
  const bool landscape = publicDM_.dmOrientation == DMORIENT_LANDSCAPE;
  char box[96];
  std::snprintf(box, sizeof box, "%%%%BoundingBox: 0 0 %ld %ld\n", std::lround(page_.width), std::lround(page_.length));
  Write("%!PS-Adobe-3.0\n");
  const std::string title = drawn_ || reader.header().title.empty() ? ToUtf8(request_.title) : reader.header().title;
  Write("%%Title: " + qv::support::DscLineText(title) + "\n");
  Write("%%Creator: qvprint\n");
  Write("%%Pages: (atend)\n");
  Write(box);
  Write(landscape ? "%%Orientation: Landscape\n" : "%%Orientation: Portrait\n");
  Write("%%LanguageLevel: 2\n%%EndComments\n");
  Write("%%BeginProlog\n");
  Write(HostProlog());
  Write(ppd_->EmitCode(PpdFeatures::Section::kProlog));
  part(&DscReader::WriteProlog);
  Write("%%EndProlog\n%%BeginSetup\n");
  Inject(PSINJECT_BEGINSETUP, true);
  Write(ppd_->EmitCode(PpdFeatures::Section::kDocumentSetup));
  part(&DscReader::WriteSetup);
  // After the document's setup, which may hold a copy of the host's prolog of another job.
  Write(InHost(layout_.placed ? "/QVnup T d" : "/QVnup F d"));
  // A collated raw job that the plug-in captures and sends again gets "NumCopies 1" from the
  // plug-in after this, so each sending prints one copy.
  Write(CopiesRequest(publicDM_.dmCopies, publicDM_.dmCollate == DMCOLLATE_TRUE));
  if (manualDuplex_) SendManualDuplexRecord(false);
  Inject(PSINJECT_ENDSETUP, true);
  Write("%%EndSetup\n");
  SendNow();

  DscPage page;
  int number = 0;
  int sections = 0;
  if (Arranged()) {
    sections = WriteArrangedPages();
    number = totalPages_;
    while (!drawn_ && reader.NextPage(page, error)) {
    }  // on to the trailer
  } else if (drawn_) {
    for (number = 1; number <= totalPages_; ++number) {
      WritePage(page, number);
      if (request_.progress) request_.progress(number, totalPages_);
    }
    number = totalPages_;
    sections = number;
  } else {
    while (reader.NextPage(page, error)) {
      ++number;
      WritePage(page, number);
      if (request_.progress) request_.progress(number, totalPages_);
    }
    sections = number;
    if (once_ && number % layout_.pagesPerSheet != 0) {
      Write(InHost("QVrealshowpage"));
      ++result_.sheets;
    }
  }
  if (!error.empty()) {
    if (request_.documentEnded) request_.documentEnded(reader.pagesRead());
    throw JobError(2, request_.documentPath + ": " + error);
  }
  // The job's end reaches the destination only once the job has completed.
  SendNow();
  output_.Hold();
  Write("%%Trailer\n");
  part(&DscReader::WriteTrailer);
  if (request_.documentEnded) request_.documentEnded(drawn_ ? number : reader.pagesRead());
  Write("%%Pages: " + std::to_string(sections) + "\n%%EOF\n");
  Write("\x1b%-12345X");
  result_.pages = number;
  Flush();
}

// The document's end. DrvEndDoc may send a captured job again through the spooler itself,
// unchecked; the spooler marks the job when one of those writes fails, so the record is read
// before the job is reported as printed.
void Job::FinishJob() {
  Flush();
  ThrowIfWriteFailed();
  // A document the plug-in could not end (a captured job it could not deliver) is not a job
  // that printed: it fails, and the caller removes it from the spooler.
  if (auto endDoc = Hook<PFN_DrvEndDoc>(INDEX_DrvEndDoc); endDoc != nullptr && !endDoc(&surface_, 0)) {
    throw JobError(1, "the plug-in could not finish the document: " + Reason(GetLastError()));
  }
  Flush();
  ThrowIfWriteFailed();
  ThrowIfInterrupted();
  DWORD needed = 0;
  GetJobW(printer_->handle, jobId_, 2, nullptr, 0, &needed);
  std::vector<BYTE> block(needed);
  if (needed == 0 || !GetJobW(printer_->handle, jobId_, 2, block.data(), needed, &needed)) {
    ThrowSpoolerFailure("the spooler's job record cannot be read");
  }
  if (reinterpret_cast<const JOB_INFO_2W*>(block.data())->Status & JOB_STATUS_ERROR) {
    throw JobError(1, SpoolWriteFailure("a write into the spool file failed at the end of the document"));
  }
  if (!EndDocPrinter(printer_->handle)) ThrowSpoolerFailure("the spooler cannot end the job");
  docStarted_ = false;
  output_.Release();
}

void Job::EndJob() {
  if (enabled_) {
    plugin_->DisablePDEV(&devobj_);
    enabled_ = false;
  }
  if (plugin_ != nullptr) {
    plugin_->DisableDriver();
    plugin_->Release();
    plugin_ = nullptr;
  }
}

JobResult Job::Run() {
  if (drawn_) totalPages_ = drawn_->pages();
  try {
    OpenPrinterAndDriver();
    MakePublicDevMode();
    MakePrivateDevMode();
    EnableDevice();
    ReadJobSettings();
    if (!drawn_) OpenDocument();
    StartJob();
    WriteDocument();
    FinishJob();
  } catch (...) {
    if (docStarted_) {
      AbortPrinter(printer_->handle);
      docStarted_ = false;
    }
    EndJob();
    throw;
  }
  EndJob();
  return result_;
}

// The device is made and asked, as a companion program asks through its device context.
std::vector<BYTE> Job::SettingsRecord() {
  std::vector<BYTE> record(kJobSettingsRecordBytes);
  try {
    OpenPrinterAndDriver();
    MakePublicDevMode();
    MakePrivateDevMode();
    EnableDevice();
    auto escape = Hook<PFN_DrvEscape>(INDEX_DrvEscape);
    if (escape == nullptr) throw JobError(1, "the plug-in does not hook DrvEscape");
    escape(&surface_, kEscapeJobSettings, 0, nullptr, kJobSettingsRecordBytes, record.data());
  } catch (...) {
    EndJob();
    throw;
  }
  EndJob();
  return record;
}

}  // namespace detail

std::vector<BYTE> JobSettingsRecordOf(const JobRequest& request) {
  detail::Job job(request);
  return job.SettingsRecord();
}

JobResult PrintDocument(const JobRequest& request) {
  if (request.printScaling && !PrintScalingOf(*request.printScaling)) {
    throw JobError(2, "print scaling must be auto, fit, fill or none");
  }
  // A raster or a photo is checked whole before anything is made, and what it asks for itself
  // (paper, duplex, copies...) fills what the request leaves open.
  std::unique_ptr<DrawnDocument> drawn = OpenDrawnDocument(request.documentPath);
  if (!drawn) {
    detail::Job job(request);
    return job.Run();
  }
  JobRequest settled = request;
  drawn->ApplyDocumentSettings(settled);
  detail::Job job(settled, std::move(drawn));
  return job.Run();
}

std::string PrinterPpdText(HANDLE printer) { return ReadMachineFile(DataFileOf(printer), "the printer's PPD file"); }

std::optional<std::string> PrinterPpdText(const std::u16string& printer) {
  const detail::Printer opened(printer);
  if (opened.handle == nullptr) return std::nullopt;
  return PrinterPpdText(opened.handle);
}

void DefaultPrivateDevMode(OEMDevMode& record) {
  std::vector<BYTE> stored = qv::devmode::DefaultDevMode(qv::devmode::DefaultPublicDevMode());
  DevModeZLIB zlib;
  const BYTE* expanded = zlib.Expand(stored.data());
  if (expanded != nullptr) std::memcpy(&record, expanded, sizeof record);
}

}  // namespace qv::host
