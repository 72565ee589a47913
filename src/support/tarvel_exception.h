// The exception families of the support library.
//
// CTarvelException carries a Windows error code with the function, source file and line of
// the place that raised it (CTarvelDebugInfo). It is made with its defaults, given a code,
// raised by value and caught by reference; code that catches it to clean up raises it again
// unchanged. Codes in use: 8 (not enough memory), 13 (invalid data), 14 (out of memory in a
// text conversion), 87 (invalid parameter), and the last error of a failed text conversion.
#pragma once

#include <exception>
#include <string>

#include "platform/win/types.h"

class CTarvelDebugInfo {
 public:
  // Function and file "NULL", line 0.
  CTarvelDebugInfo();
  CTarvelDebugInfo(const CTarvelDebugInfo& other);
  CTarvelDebugInfo& operator=(const CTarvelDebugInfo& other);
  virtual ~CTarvelDebugInfo() = default;

  virtual const char* GetFunction() const { return function_; }
  virtual const char* GetFile() const { return file_; }
  // The part of the file path after its last backslash (the whole path when there is none or
  // the path ends with one).
  virtual const char* GetFileName() const { return fileName_; }
  virtual int GetLine() const { return line_; }
  // Copied and cut to 259 characters; null changes nothing.
  virtual void SetFunction(const char* function);
  virtual void SetFile(const char* file);
  virtual void SetLine(int line) { line_ = line; }

 private:
  static constexpr std::size_t kCapacity = 260;
  void UpdateFileName();

  char function_[kCapacity];
  char file_[kCapacity];
  const char* fileName_;
  int line_;
};

class CTarvelException : public CTarvelDebugInfo {
 public:
  CTarvelException() = default;
  virtual DWORD GetCode() const { return code_; }
  virtual void SetCode(DWORD code) { code_ = code; }

 private:
  DWORD code_ = 0;
};

// Raises a CTarvelException with the code and, when given, the place that raised it.
[[noreturn]] void ThrowTarvelException(DWORD code, const char* function = nullptr, const char* file = nullptr,
                                       int line = 0);

namespace Larkspur {

// Raised by the preview session; the document hooks log its "what" text.
class IPCException : public std::exception {
 public:
  // The file is the preview component's source folder; message may be null.
  IPCException(int line, const char* message);
  IPCException(const IPCException& other);
  IPCException& operator=(const IPCException& other);
  ~IPCException() override = default;

  // message, detail, then " (IPCException - line %d of %s)" when the file is not empty.
  // The same pointer on every call, valid as long as the exception object (until it is
  // assigned another).
  const char* what() const noexcept override;

  const std::string& File() const { return file_; }
  int Line() const { return line_; }
  const std::string& Message() const { return message_; }
  const std::string& Detail() const { return detail_; }

 private:
  std::string file_;
  int line_ = 0;
  std::string message_;
  std::string detail_;
  std::string what_;

  void ComposeWhat();
};

}  // namespace Larkspur
