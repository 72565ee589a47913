// The process-wide diagnostic log.
//
// Off unless "KTX_LOG_LEVEL" (environment, else the user's preferences key) is 0 to 5. When on,
// each line is "[%.3f 0x%x %d %d] %s:%d " (seconds since the log was opened, thread id,
// category, level, function, line) or "[%.3f 0x%x %d %d] " without a function, then one tab per
// traced scope the thread is in (at most 37), then the message. The file is "LogFilePath" (a
// Windows path in the machine), else qvkestrel.log / qvprintpreview.log in the current
// directory; when it cannot be opened the lines go to standard error. Level and file are fixed
// when the logger is made.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>

#include "platform/win/types.h"
#include "support/amutex.h"

class Logger {
 public:
  // A logger configured from the current machine and process now, as the process-wide one is
  // on first use. kind 11 selects the default file name "qvkestrel.log", any other
  // "qvprintpreview.log".
  static std::unique_ptr<Logger> Create(int kind);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  int Level() const { return level_; }
  // Writes one line when the level is on and message level <= Level(); never raises.
  void WriteV(int category, int level, const char* function, int line, const char* format, va_list args);
  void EnterScope();
  void LeaveScope();
  // The thread's nesting depth (0 outside any scope).
  DWORD Depth(DWORD threadId);

 private:
  friend Logger* GetLogger(int kind);
  Logger();
  // Reads the configuration and opens the file (steps after the logger exists, because reading
  // the preferences traces itself through the process-wide logger).
  void Open(int kind);
  void Emit(const char* text, std::size_t length);

  HANDLE file_ = nullptr;      // the log file, or
  bool useStandardError_ = false;  // standard error when it could not be opened
  int level_ = -1;
  std::map<DWORD, DWORD> depthByThread_;
  double startTime_ = 0;  // seconds since 1970, millisecond resolution
  std::unique_ptr<Larkspur::AMutex> mutex_;
};

// The process-wide logger, made exactly once by the first call (with that kind) whichever threads
// call at the same time, and destroyed at exit (null afterwards).
Logger* GetLogger(int kind);

void Log(Logger* logger, int category, int level, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 6, 7)));

// Logs "{ Entering %s" when made and "Leaving %s }" when it goes out of scope; lines logged on
// the same thread in between are indented one tab deeper. Without a logger given, the
// process-wide one (made with kind 10 on entry, 0 on exit).
class LogScope {
 public:
  LogScope(int category, int level, const char* function, Logger* logger = nullptr);
  ~LogScope();
  LogScope(const LogScope&) = delete;
  LogScope& operator=(const LogScope&) = delete;

 private:
  int category_;
  int level_;
  const char* function_;
  Logger* logger_;
};
