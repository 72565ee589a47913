#include "platform/kernel/debug.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/text/codepage.h"
#include "platform/text/utf.h"

namespace {

constexpr std::size_t kKeep = 1 << 20;

std::mutex g_mutex;
std::string& Channel() {
  static auto* text = new std::string;
  return *text;
}

void Append(const std::string& utf8) {
  static const bool mirror = [] {
    const char* v = std::getenv("QV_DEBUG_OUTPUT");
    return v && std::strcmp(v, "1") == 0;
  }();
  std::lock_guard lock(g_mutex);
  auto& text = Channel();
  text += utf8;
  if (text.size() > kKeep) text.erase(0, text.size() - kKeep);
  if (mirror) std::fwrite(utf8.data(), 1, utf8.size(), stderr);
}

}  // namespace

void OutputDebugStringA(LPCSTR outputString) {
  if (!outputString || !*outputString) return;
  int n = MultiByteToWideChar(CP_ACP, 0, outputString, -1, nullptr, 0);
  if (n <= 0) return;
  std::u16string wide(static_cast<std::size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, outputString, -1, wide.data(), n);
  wide.pop_back();
  Append(qv::text::ToUtf8(wide));
}

void OutputDebugStringW(LPCWSTR outputString) {
  if (!outputString) return;
  Append(qv::text::ToUtf8(outputString));
}

BOOL IsDebuggerPresent() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
  }
  return FALSE;
}

void DebugBreak() { raise(SIGTRAP); }

namespace qv::kernel {

std::string DiagnosticText() {
  std::lock_guard lock(g_mutex);
  return Channel();
}

std::vector<std::string> DiagnosticLines() {
  std::string text = DiagnosticText();
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void ClearDiagnostics() {
  std::lock_guard lock(g_mutex);
  Channel().clear();
}

}  // namespace qv::kernel
