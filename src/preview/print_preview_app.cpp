#include "preview/print_preview_app.h"

#include <memory>
#include <new>
#include <string>

#include "platform/kernel/environment.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/pipe.h"
#include "platform/registry/registry.h"
#include "platform/text/case.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "support/logger.h"
#include "support/tarvel_exception.h"

namespace {

constexpr DWORD kTextUnits = 1024;
constexpr const WCHAR* kApplicationKey = u"SOFTWARE\\Quenvalle\\QV Folio Works";
constexpr const char* kStart = "PrintPreviewApp::StartSession";
constexpr const char* kEnd = "PrintPreviewApp::EndSession";

// The preview application finds Ghostscript through these two; they are given to the child
// only, so the printing application keeps its own environment.
constexpr std::u16string_view kChildVariables[][2] = {{u"GS_LIB", u"XXXX"}, {u"GS_DLL", u"YYYY"}};

// Appends text, cut so that the buffer keeps its terminator.
void AppendBounded(std::u16string& buffer, std::u16string_view text) {
  if (buffer.size() >= kTextUnits - 1) return;
  buffer.append(text.substr(0, kTextUnits - 1 - buffer.size()));
}

// This process's environment with the child's own variables put in place, as a UTF-16 block.
std::u16string ChildEnvironmentBlock() {
  std::u16string block;
  if (LPWCH strings = GetEnvironmentStringsW()) {
    for (const WCHAR* at = strings; *at;) {
      std::u16string_view entry(at);
      at += entry.size() + 1;
      std::u16string name = qv::text::ToUpper(entry.substr(0, entry.find(u'=')));
      bool replaced = false;
      for (const auto& variable : kChildVariables) replaced |= name == variable[0];
      if (replaced) continue;
      block.append(entry);
      block += u'\0';
    }
    FreeEnvironmentStringsW(strings);
  }
  for (const auto& variable : kChildVariables) {
    block.append(variable[0]);
    block += u'=';
    block.append(variable[1]);
    block += u'\0';
  }
  block += u'\0';
  return block;
}

}  // namespace

PrintPreviewApp::PrintPreviewApp(Logger* logger) : logger_(logger) {}

PrintPreviewApp::~PrintPreviewApp() { ClosePipes(); }

Logger* PrintPreviewApp::TheLogger() const { return logger_ ? logger_ : GetLogger(11); }

void PrintPreviewApp::Raise(const char* function, int line, const char* message) {
  Larkspur::IPCException error(line, message);
  Log(TheLogger(), 1, 2, function, line, "Throwing Exception - \"%s\"", error.what());
  throw error;
}

void PrintPreviewApp::ClosePipes() {
  if (writePipe) CloseHandle(writePipe);
  if (readPipe) CloseHandle(readPipe);
  writePipe = nullptr;
  readPipe = nullptr;
}

void PrintPreviewApp::StartSession(const WCHAR* arguments) {
  pipeAttributes = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(&readPipe, &writePipe, &pipeAttributes, 0)) {
    readPipe = writePipe = nullptr;
    Raise(kStart, 76, "CreatePipe failed");
  }
  SetHandleInformation(writePipe, HANDLE_FLAG_INHERIT, 0);
  processInformation = PROCESS_INFORMATION{};
  startupInfo = STARTUPINFOW{};
  startupInfo.cb = sizeof(STARTUPINFOW);
  startupInfo.hStdInput = readPipe;
  startupInfo.dwFlags = STARTF_USESTDHANDLES;

  // The two texts are read with a size of 1024 bytes into zeroed buffers of 1024 units, so a
  // value stored without its terminator still ends inside them.
  WCHAR installDir[kTextUnits] = {};
  WCHAR exeName[kTextUnits] = {};
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kApplicationKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    DWORD size = 1024;
    if (RegQueryValueExW(key, u"InstallDir", nullptr, nullptr, reinterpret_cast<LPBYTE>(installDir), &size) !=
        ERROR_SUCCESS) {
      RegCloseKey(key);
      ClosePipes();
      Raise(kStart, 117, "Cannot read the InstallDir key from registry");
    }
    size = 1024;
    if (RegQueryValueExW(key, u"ExeName", nullptr, nullptr, reinterpret_cast<LPBYTE>(exeName), &size) !=
        ERROR_SUCCESS) {
      RegCloseKey(key);
      ClosePipes();
      Raise(kStart, 133, "Cannot read the ExeName key from registry");
    }
    RegCloseKey(key);
  }

  // The quoted program path keeps a folder with blanks from being read as a shorter path.
  std::u16string commandLine;
  AppendBounded(commandLine, u"\"");
  AppendBounded(commandLine, installDir);
  AppendBounded(commandLine, u"\\");
  AppendBounded(commandLine, exeName);
  AppendBounded(commandLine, u"\" ");
  AppendBounded(commandLine, arguments ? std::u16string_view(arguments) : std::u16string_view());

  std::u16string environment = ChildEnvironmentBlock();
  if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                     environment.data(), nullptr, &startupInfo, &processInformation)) {
    active = 1;
    CloseHandle(processInformation.hProcess);
    CloseHandle(processInformation.hThread);
    return;
  }
  const DWORD error = GetLastError();
  active = 0;
  ClosePipes();
  Log(TheLogger(), 11, 1, kStart, 187, "CreateProcess failed with error %d: ", static_cast<int>(error));
  Raise(kStart, 188, "CreateProcess failed");
}

void PrintPreviewApp::EndSession() {
  if (!writePipe) return;
  const BOOL closed = CloseHandle(writePipe);
  writePipe = nullptr;
  if (readPipe) CloseHandle(readPipe);
  readPipe = nullptr;
  if (!closed) Raise(kEnd, 259, "CloseHandle on PrintPreviewApp stdin failed");
}
