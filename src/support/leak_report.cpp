/*
 * Formats the memory tracker's findings and sends them to the debugger output, and for block lines
 * also to a pair of leak files. RememberTrackerModule should come first, as the module names
 * written later fall back on what it stores. The files are opened by the first WriteBlockLine that
 * asks for them, which names them after that block's module, and CloseLeakFiles ends them. The
 * state they share sits in g_report, which nothing here locks, so callers must take turns.
 */
#include "support/leak_report.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "platform/kernel/debug.h"
#include "platform/kernel/file.h"
#include "platform/kernel/folders.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/module.h"
#include "platform/kernel/process.h"
#include "platform/kernel/time.h"
#include "platform/text/codepage.h"
#include "platform/win/errors.h"
#include "support/tracking_settings.h"

namespace qv::support {

namespace {

constexpr const char* kStars = "****!!!!****!!!!****!!!!****";
constexpr SIZE_T kLineCapacity = 1024;  // lines are cut at 1023 characters

// Trivially destructible: the files stay usable for releases after tear-down.
struct ReportState {
  // Null while not open, including after a failed attempt, so the next block line that wants files
  // tries again.
  HANDLE binaryFile;
  HANDLE textFile;
  // UTF-8 needs at most three bytes for one UTF-16 unit, hence the factor.
  char trackerModulePath[MAX_PATH * 3];
  char trackerModuleName[MAX_PATH * 3];
  // The handle and the name are a pair: a run of blocks from one module looks its path up once.
  HMODULE cachedModule;
  char cachedModuleName[MAX_PATH * 3];
};
ReportState g_report{};

void Out(const char* text) { OutputDebugStringA(text); }

// Returns a pointer into path, so it lives as long as that buffer. /usr/bin/host gives host, but a
// path that ends in its only kind of separator comes back whole.
const char* FileNameOf(const char* path) {
  const char* slash = std::strrchr(path, '\\');
  if (!slash) slash = std::strrchr(path, '/');
  return slash && slash[1] ? slash + 1 : path;
}

void ToAnsi(const WCHAR* text, char* out, int outSize) {
  // The length -1 converts the terminator too; text that does not fit fails as a whole and gives
  // an empty string.
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, out, outSize, nullptr, nullptr) == 0) out[0] = '\0';
}

// The path of a module in the ANSI code page; empty when it cannot be had.
void ModulePath(HMODULE module, char* out, int outSize) {
  WCHAR path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH + 1);
  // A path that was cut returns the full buffer size, 261, and is treated as unknown rather than
  // used in part.
  if (length == 0 || length > MAX_PATH) {
    out[0] = '\0';
    return;
  }
  ToAnsi(path, out, outSize);
}

// The file name of the module that holds a code address, the tracker's own when unknown.
const char* ModuleNameOf(const void* code) {
  HMODULE module = nullptr;
  // The module's reference count stays as it is, so no FreeLibrary has to follow.
  if (!code || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   static_cast<LPCWSTR>(code), &module)) {
    return g_report.trackerModuleName;
  }
  if (module != g_report.cachedModule) {
    char path[MAX_PATH * 3];
    ModulePath(module, path, sizeof(path));
    // Leaving before the cache is touched keeps the old handle and name matched.
    if (path[0] == '\0') return g_report.trackerModuleName;
    // path is local, so the name is copied; the pointer returned stays good until another module
    // is looked up.
    std::snprintf(g_report.cachedModuleName, sizeof(g_report.cachedModuleName), "%s", FileNameOf(path));
    g_report.cachedModule = module;
  }
  return g_report.cachedModuleName;
}

HANDLE CreateReportFile(const char* path) {
  WCHAR wide[MAX_PATH * 2] = {};
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH * 2) == 0) return nullptr;
  HANDLE file = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Null stands for no file in g_report, so INVALID_HANDLE_VALUE must not get there.
  return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

void Append(HANDLE file, const void* data, SIZE_T length) {
  if (!file) return;
  DWORD written = 0;
  WriteFile(file, data, static_cast<DWORD>(length), &written, nullptr);
}

void OpenLeakFiles(const char* moduleName, const ReportContext& context) {
  char folder[MAX_PATH * 3] = {};
  if (context.logFolder && context.logFolder[0]) {
    // Nothing is put between folder and file name, so logFolder must end in a separator, as the
    // path from GetTempPathW does.
    std::snprintf(folder, sizeof(folder), "%s", context.logFolder);
  } else {
    WCHAR temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (length > 0 && length <= MAX_PATH) ToAnsi(temp, folder, sizeof(folder));
  }
  char executable[MAX_PATH * 3];
  ModulePath(nullptr, executable, sizeof(executable));
  SYSTEMTIME now{};
  GetLocalTime(&now);

  char binaryPath[MAX_PATH * 4];
  // For example host.exe_plugin.dll_1234_ and then the local time from year to second in 14
  // digits.
  const int pathLength = std::snprintf(binaryPath, sizeof(binaryPath), "%s%s_%s_%u_%d%02d%02d%02d%02d%02d.mlk", folder, FileNameOf(executable),
                moduleName, GetCurrentProcessId(), now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
  // A cut path would name some other file, so none is opened.
  if (pathLength < 0 || static_cast<std::size_t>(pathLength) >= sizeof(binaryPath)) return;
  char textPath[MAX_PATH * 4 + 4];
  std::memcpy(textPath, binaryPath, static_cast<std::size_t>(pathLength));
  // The five bytes include the terminator; the longest path, 1039 characters, then fills
  // textPath's 1044 bytes exactly.
  std::memcpy(textPath + pathLength, ".log", 5);
  if (!g_report.binaryFile) g_report.binaryFile = CreateReportFile(binaryPath);
  if (!g_report.textFile) {
    g_report.textFile = CreateReportFile(textPath);
    if (!g_report.textFile) return;
    const char* title = "\r\n******* Leak Report *******\r\n";
    Append(g_report.textFile, title, std::strlen(title));
  }
  if (context.trackerExists) {
    RecordLeakReportPath(textPath);
    Out("Logging memory leak information to:\r\n");
    Out(textPath);
    Out("\r\n");
  }
}

}  // namespace

void RememberTrackerModule(const void* codeInTracker) {
  HMODULE module = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCWSTR>(codeInTracker), &module)) {
    ModulePath(module, g_report.trackerModulePath, sizeof(g_report.trackerModulePath));
  }
  std::snprintf(g_report.trackerModuleName, sizeof(g_report.trackerModuleName), "%s",
                FileNameOf(g_report.trackerModulePath));
}

void WriteBanner(const char* text) {
  Out("\r\n");
  Out(kStars);
  Out(text);
  Out(kStars);
  Out("\r\n");
}

void WriteProcessNames() {
  char executable[MAX_PATH * 3];
  ModulePath(nullptr, executable, sizeof(executable));
  Out("Process Name: ");
  Out(executable);
  Out("\r\n");
  Out("Current Module Name: ");
  Out(g_report.trackerModulePath);
  Out("\r\n");
}

void WriteBlockLine(BlockHeader& h, ReportType type, const ReportContext& context) {
  // Resolved before the files are opened, because it becomes part of their names.
  const char* module = ModuleNameOf(h.caller);
  if (context.toFiles) {
    if (!g_report.binaryFile || !g_report.textFile) OpenLeakFiles(module, context);
    Append(g_report.binaryFile, &h, sizeof(h));
  }
  CodeLocation where{};
  if (context.symbols) context.symbols->Locate(h.caller, &where);

  char line[kLineCapacity];
  int length = 0;  // the line is cut at 1023 characters
  // Addresses are written in full (64 bits) in the "0x%X" form.
  const auto blockStart = reinterpret_cast<unsigned long long>(h.blockStart);
  const auto header = reinterpret_cast<unsigned long long>(&h);
  const auto size = static_cast<unsigned long long>(h.size);
  switch (type) {
    case ReportType::kLeak:
      length = std::snprintf(line, sizeof(line),
                    "MemoryLeak module=\"%s\" id=\"%u\" size=\"%llu\" release=\"%d\" function=\"%s\" file=\"%s\" "
                    "line=\"%u\" overrun=\"%d\" underrun=\"%d\"\r\n",
                    module, h.id, size, h.releasedAfterTearDown, where.function, where.file, where.line, h.overrun,
                    h.underrun);
      break;
    case ReportType::kAccessViolation:
    case ReportType::kInUse:
      length = std::snprintf(line, sizeof(line),
                    "%s allocPtr=\"0x%llX\" memHdrPtr=\"0x%llX\" module=\"%s\" id=\"%u\" size=\"%llu\" function=\"%s\" "
                    "file=\"%s\" line=\"%u\" overrun=\"%d\" underrun=\"%d\"\r\n",
                    type == ReportType::kInUse ? "MemoryInUse" : "MemoryAccessViolation", blockStart, header, module,
                    h.id, size, where.function, where.file, where.line, h.overrun, h.underrun);
      break;
  }
  if (length < 0) return;
  // snprintf returns the length the whole text would have had: for 1500 characters only the 1023
  // in the buffer may be written.
  if (context.toFiles) Append(g_report.textFile, line, std::min<std::size_t>(length, kLineCapacity - 1));
  Out(line);
}

void WriteCountLine(unsigned long long count, unsigned long long bytes) {
  // Two numbers of 20 digits and the 39 characters around them need 80 bytes with the terminator.
  char line[128];
  std::snprintf(line, sizeof(line), "%llu allocations active, consuming %llu bytes\r\n", count, bytes);
  Out(line);
}

void WriteTotals(DWORD allocations, unsigned long long leakedBytes) {
  char line[128];
  std::snprintf(line, sizeof(line), "Total number of allocations tracked: %u\n", allocations);
  Out(line);
  if (leakedBytes != 0) {
    std::snprintf(line, sizeof(line), "Total leaked size: %llu\n", leakedBytes);
    Out(line);
    Out("\r\n********** Memory was leaked **********\r\n");
  } else {
    Out("\r\n********** Clean System **********\r\n");
  }
}

void CloseLeakFiles() {
  if (g_report.binaryFile) CloseHandle(g_report.binaryFile);
  if (g_report.textFile) CloseHandle(g_report.textFile);
  // Cleared so that a second call closes nothing and a later block line can open new files.
  g_report.binaryFile = nullptr;
  g_report.textFile = nullptr;
}

void ReportRefusedRelease(const void* address, DWORD kind, const char* reason) {
  // The address is only printed and not read, as a refused pointer may lead anywhere.
  char line[256];
  std::snprintf(line, sizeof(line), "MemoryReleaseRefused ptr=\"0x%llX\" kind=\"%u\" reason=\"%s\"\r\n",
                reinterpret_cast<unsigned long long>(address), kind, reason);
  Out(line);
}

}  // namespace qv::support
