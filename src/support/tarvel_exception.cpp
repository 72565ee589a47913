#include "support/tarvel_exception.h"

#include <cstdio>
#include <cstring>

namespace {
void CopyCut(char* to, const char* from, std::size_t capacity) {
  std::size_t n = std::strlen(from);
  if (n > capacity - 1) n = capacity - 1;
  std::memcpy(to, from, n);
  to[n] = '\0';
}
}  // namespace

CTarvelDebugInfo::CTarvelDebugInfo() : fileName_(file_), line_(0) {
  std::strcpy(function_, "NULL");
  std::strcpy(file_, "NULL");
}

CTarvelDebugInfo::CTarvelDebugInfo(const CTarvelDebugInfo& other) : fileName_(file_), line_(other.line_) {
  std::memcpy(function_, other.function_, kCapacity);
  std::memcpy(file_, other.file_, kCapacity);
  UpdateFileName();
}

CTarvelDebugInfo& CTarvelDebugInfo::operator=(const CTarvelDebugInfo& other) {
  if (this != &other) {
    std::memcpy(function_, other.function_, kCapacity);
    std::memcpy(file_, other.file_, kCapacity);
    line_ = other.line_;
    UpdateFileName();
  }
  return *this;
}

void CTarvelDebugInfo::SetFunction(const char* function) {
  if (function) CopyCut(function_, function, kCapacity);
}

void CTarvelDebugInfo::SetFile(const char* file) {
  if (!file) return;
  CopyCut(file_, file, kCapacity);
  UpdateFileName();
}

void CTarvelDebugInfo::UpdateFileName() {
  const char* slash = std::strrchr(file_, '\\');
  fileName_ = slash && slash[1] != '\0' ? slash + 1 : file_;
}

void ThrowTarvelException(DWORD code, const char* function, const char* file, int line) {
  CTarvelException e;
  e.SetCode(code);
  e.SetFunction(function);
  e.SetFile(file);
  e.SetLine(line);
  throw e;
}

namespace Larkspur {

IPCException::IPCException(int line, const char* message)
    : file_("..\\..\\core\\libs\\Larkspur\\PrintPreviewApp"), line_(line), message_(message ? message : "") {
  ComposeWhat();
}

IPCException::IPCException(const IPCException& other)
    : std::exception(other),
      file_(other.file_),
      line_(other.line_),
      message_(other.message_),
      detail_(other.detail_),
      what_(other.what_) {}

IPCException& IPCException::operator=(const IPCException& other) {
  if (this != &other) {
    file_ = other.file_;
    line_ = other.line_;
    message_ = other.message_;
    detail_ = other.detail_;
    what_ = other.what_;
  }
  return *this;
}

// Composed once, when the object gets its parts, so what() never changes or frees the text it
// handed out before.
void IPCException::ComposeWhat() {
  what_ = message_ + detail_;
  if (!file_.empty()) {
    char where[64];
    std::snprintf(where, sizeof(where), " (IPCException - line %d of ", line_);
    what_ += where;
    what_ += file_;
    what_ += ")";
  }
}

const char* IPCException::what() const noexcept { return what_.c_str(); }

}  // namespace Larkspur
