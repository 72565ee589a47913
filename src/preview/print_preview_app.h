// PrintPreviewApp: the preview application of one job, started at the beginning of the document
// and told at its end that the job is over.
//
// The application is the file "ExeName" in the folder "InstallDir" of the machine key
// HKLM\SOFTWARE\Quenvalle\QV Folio Works. It is started with the command line
//   "<InstallDir>\<ExeName>" <arguments>
// (the caller's arguments, preview_command_line.h), the read end of an anonymous pipe as its
// standard input, no standard output or error, and the environment of this process plus
// GS_LIB=XXXX and GS_DLL=YYYY. Nothing is ever written to the pipe: closing its write end at
// EndSession gives the application end of input, its signal that the job has ended.
//
// Use: the caller allocates a session, calls StartSession once, and on any exception marks it
// not started (active = 0) and prints on; at the end of the document it calls EndSession and
// releases the session. Both raise Larkspur::IPCException after logging it.
#pragma once

#include "platform/kernel/process_creation.h"
#include "platform/win/types.h"

class Logger;

class PrintPreviewApp {
 public:
  // The log is the process-wide one unless a logger is given (tests).
  explicit PrintPreviewApp(Logger* logger = nullptr);
  // Closes the pipe handles still open; raises nothing.
  ~PrintPreviewApp();
  PrintPreviewApp(const PrintPreviewApp&) = delete;
  PrintPreviewApp& operator=(const PrintPreviewApp&) = delete;

  // Starts the application; arguments are at most 1024 UTF-16 units (a longer command line is
  // cut at its end, which can shorten its last argument but never adds one). On failure both
  // pipe handles are closed again, active is 0, and the exception says why: "CreatePipe failed"
  // (line 76), "Cannot read the InstallDir key from registry" (117), "Cannot read the ExeName key
  // from registry" (133), "CreateProcess failed" (188, after a level-1 line with the error code).
  // A missing key is not reported by itself: the program is then "\", which cannot be run.
  void StartSession(const WCHAR* arguments);
  // Closes the write end (and the read end, which this process never used): "CloseHandle on
  // PrintPreviewApp stdin failed" (259) when that fails. A session whose pipe is not open (never
  // started, failed, ended) has nothing to end.
  void EndSession();

  HANDLE readPipe = nullptr;   // inheritable; the child's standard input
  HANDLE writePipe = nullptr;  // not inheritable; kept here until EndSession
  SECURITY_ATTRIBUTES pipeAttributes{};
  PROCESS_INFORMATION processInformation{};
  STARTUPINFOW startupInfo{};
  DWORD active = 0;  // 1 while a session runs

 private:
  [[noreturn]] void Raise(const char* function, int line, const char* message);
  void ClosePipes();
  Logger* TheLogger() const;

  Logger* logger_;
};
