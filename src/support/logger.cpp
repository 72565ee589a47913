#include "support/logger.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/kernel/file.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/process.h"
#include "platform/kernel/time.h"
#include "platform/text/codepage.h"
#include "support/preferences.h"

namespace {

constexpr DWORD kMaxTabs = 37;

// The process-wide logger is made exactly once (std::call_once), however many threads log first
// at the same moment. While it reads its configuration, the preferences it reads log through it
// on the same thread: that thread gets the logger being made (its level is still off, so
// nothing is written), every other thread waits in call_once until it is ready.
std::once_flag g_loggerOnce;
std::unique_ptr<Logger> g_logger;  // destroyed at exit
Logger* g_loggerBeingMade = nullptr;
thread_local bool t_makingLogger = false;

double SecondsSince1970() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  constexpr ULONGLONG k1601To1970 = 116444736000000000ull;  // 100 ns units
  const ULONGLONG milliseconds = (ticks - k1601To1970) / 10000;
  return static_cast<double>(milliseconds) / 1000.0;
}

std::string Narrow(const std::u16string& text) {
  std::string out(text.size() * 4 + 1, '\0');
  const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size()), nullptr,
                                    nullptr);
  out.resize(n > 0 ? n - 1 : 0);
  return out;
}

// A level "-1" to "5"; anything else (also text that is not a decimal number) is invalid.
bool ParseLevel(const std::u16string& text, int* level) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  if (i == text.size() || text.size() - i > 9) return false;
  int value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    value = value * 10 + (text[i] - u'0');
  }
  value = negative ? -value : value;
  if (value < -1 || value > 5) return false;
  *level = value;
  return true;
}

class Locked {
 public:
  explicit Locked(Larkspur::AMutex* mutex) : mutex_(mutex) {
    if (mutex_) mutex_->Lock();
  }
  ~Locked() {
    if (mutex_) mutex_->Unlock();
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  Larkspur::AMutex* mutex_;
};

}  // namespace

Logger::Logger() : startTime_(SecondsSince1970()), mutex_(Larkspur::AMutex::Make()) {}

Logger::~Logger() {
  if (file_) CloseHandle(file_);
  file_ = nullptr;
  depthByThread_.clear();
}

std::unique_ptr<Logger> Logger::Create(int kind) {
  std::unique_ptr<Logger> logger(new Logger());
  logger->Open(kind);
  return logger;
}

void Logger::Open(int kind) {
  IPreferences* preferences = GetPreferences();
  std::u16string levelText;
  if (preferences->GetValue(u"KTX_LOG_LEVEL", levelText) && !ParseLevel(levelText, &level_)) {
    std::fputs("Logging level is invalid. defaults used.\n", stderr);
  }
  // Nothing is ever written while the level is off, so no file is made for it.
  if (level_ == -1) return;

  std::u16string path;
  if (!preferences->GetValue(u"LogFilePath", path)) path = kind == 11 ? u"qvkestrel.log" : u"qvprintpreview.log";
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "Can't open logfile %s, defaulting to stderr\n", Narrow(path).c_str());
    useStandardError_ = true;
    return;
  }
  file_ = file;
  SYSTEMTIME local{};
  GetLocalTime(&local);
  char line[96];
  const int n = std::snprintf(line, sizeof(line), "\nLog started on %04u-%02u-%02u %02u:%02u:%02u.%03u\n", local.wYear,
                              local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond, local.wMilliseconds);
  Emit(line, static_cast<std::size_t>(n));
}

// The file is written as a text-mode stream is on the platform: each line feed becomes CR LF.
void Logger::Emit(const char* text, std::size_t length) {
  if (useStandardError_) {
    std::fwrite(text, 1, length, stderr);
    std::fflush(stderr);
    return;
  }
  if (!file_) return;
  std::string out;
  out.reserve(length + 16);
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == '\n') out += '\r';
    out += text[i];
  }
  DWORD written = 0;
  WriteFile(file_, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
}

DWORD Logger::Depth(DWORD threadId) {
  Locked lock(mutex_.get());
  auto it = depthByThread_.find(threadId);
  return it == depthByThread_.end() ? 0 : it->second;
}

void Logger::WriteV(int category, int level, const char* function, int line, const char* format, va_list args) {
  if (level_ == -1 || level > level_) return;
  try {
    Locked lock(mutex_.get());
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed < 0) return;
    std::string message(static_cast<std::size_t>(needed) + 1, '\0');
    std::vsnprintf(message.data(), message.size(), format, args);
    message.resize(static_cast<std::size_t>(needed));

    const DWORD thread = GetCurrentThreadId();
    char prefix[512];
    const double elapsed = SecondsSince1970() - startTime_;
    int n = function ? std::snprintf(prefix, sizeof(prefix), "[%.3f 0x%x %d %d] %s:%d ", elapsed, thread, category,
                                     level, function, line)
                     : std::snprintf(prefix, sizeof(prefix), "[%.3f 0x%x %d %d] ", elapsed, thread, category, level);
    std::string text(prefix, static_cast<std::size_t>(n < 0 ? 0 : std::min<int>(n, sizeof(prefix) - 1)));
    auto depth = depthByThread_.find(thread);
    text.append(depth == depthByThread_.end() ? 0 : std::min(depth->second, kMaxTabs), '\t');
    text += message;
    text += '\n';
    Emit(text.data(), text.size());
  } catch (...) {
    // Logging never fails its caller.
  }
}

void Logger::EnterScope() {
  Locked lock(mutex_.get());
  ++depthByThread_[GetCurrentThreadId()];
}

void Logger::LeaveScope() {
  Locked lock(mutex_.get());
  auto it = depthByThread_.find(GetCurrentThreadId());
  if (it == depthByThread_.end()) return;
  if (it->second <= 1) depthByThread_.erase(it);
  else --it->second;
}

Logger* GetLogger(int kind) {
  if (t_makingLogger) return g_loggerBeingMade;
  std::call_once(g_loggerOnce, [kind] {
    std::unique_ptr<Logger> logger(new Logger());
    g_loggerBeingMade = logger.get();
    t_makingLogger = true;
    struct Done {
      ~Done() { t_makingLogger = false; }
    } done;
    logger->Open(kind);
    g_logger = std::move(logger);
  });
  return g_logger.get();
}

void Log(Logger* logger, int category, int level, const char* function, int line, const char* format, ...) {
  if (!logger || !format) return;
  va_list args;
  va_start(args, format);
  logger->WriteV(category, level, function, line, format, args);
  va_end(args);
}

LogScope::LogScope(int category, int level, const char* function, Logger* logger)
    : category_(category), level_(level), function_(function ? function : ""), logger_(logger ? logger : GetLogger(10)) {
  Log(logger_, category_, level_, nullptr, 0, "{ Entering %s", function_);
  if (logger_) logger_->EnterScope();  // none after the process-wide one was destroyed at exit
}

LogScope::~LogScope() {
  if (logger_) logger_->LeaveScope();
  Log(logger_, category_, level_, nullptr, 0, "Leaving %s }", function_);
}
