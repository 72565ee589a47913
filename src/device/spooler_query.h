// The sized spooler and registry reads of the discovery code: each asks the size first, then
// reads into one zero-filled block of that size. A failed second read is the absence of the
// information.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/win/types.h"

namespace qv::device {

struct Block {
  std::unique_ptr<BYTE[]> data;
  DWORD size = 0;
  explicit operator bool() const { return data != nullptr; }
  template <class T>
  T* As() const {
    return reinterpret_cast<T*>(data.get());
  }
};

// GetPrinterW at the level (extra bytes are added to the block); empty on failure.
Block QueryPrinterInfo(HANDLE printer, DWORD level);
// GetPrinterDriverW at the level for the printer's environment.
Block QueryDriverInfo(HANDLE printer, DWORD level);
// A printer-data value (GetPrinterDataW; with a key, GetPrinterDataExW) of at most maxBytes;
// nothing when it cannot be read.
std::optional<std::u16string> ReadPrinterDataText(HANDLE printer, const WCHAR* key, const WCHAR* name, DWORD maxBytes);
std::optional<DWORD> ReadPrinterDataNumber(HANDLE printer, const WCHAR* name);
// A registry text value of at most maxBytes (key opened and closed for the read); nothing when
// it cannot be read. The text ends at its first terminator or the data's end.
std::optional<std::u16string> ReadRegistryText(HKEY root, const WCHAR* subKey, const WCHAR* name, DWORD maxBytes);
bool RegistryKeyExists(HKEY root, const WCHAR* subKey);

// An owned printer handle, closed on scope exit.
class PrinterHandle {
 public:
  PrinterHandle() = default;
  explicit PrinterHandle(const WCHAR* name, DWORD access);
  ~PrinterHandle();
  PrinterHandle(const PrinterHandle&) = delete;
  PrinterHandle& operator=(const PrinterHandle&) = delete;
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HANDLE handle_ = nullptr;
};

// A registry key closed on scope exit.
class RegKey {
 public:
  RegKey() = default;
  ~RegKey() { Close(); }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  HKEY* Out() {
    Close();
    return &key_;
  }
  HKEY get() const { return key_; }
  HKEY release() {
    HKEY k = key_;
    key_ = nullptr;
    return k;
  }
  void Close();

 private:
  HKEY key_ = nullptr;
};

}  // namespace qv::device
