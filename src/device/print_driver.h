// The printer's driver: its name, main file, folder, dependent files and registry key, on a
// clustered spooler as well as locally. Lives for one query on its user's stack; the folder
// and key are computed once and then kept. Every failure is false or an empty text.
#pragma once

#include <string>
#include <vector>

#include "device/spooler_query.h"
#include "platform/ddk/spooler_records.h"
#include "platform/win/types.h"

namespace qv::device {

class PrintDriver {
 public:
  // The printer handle is not owned.
  explicit PrintDriver(HANDLE printer);
  // Opens the printer by name (the object closes it).
  explicit PrintDriver(const WCHAR* printerName);
  PrintDriver(const PrintDriver&) = delete;
  PrintDriver& operator=(const PrintDriver&) = delete;

  virtual ~PrintDriver();
  virtual bool GetDriverName(std::u16string& out);
  virtual bool GetDriverPath(std::u16string& out);
  virtual bool GetDriverDirectory(std::u16string& out);
  virtual bool GetDriverKey(std::u16string& out);
  virtual bool GetDriverDirectoryForModule(HMODULE module, std::u16string& out);
  virtual bool GetDriverKeyForModule(HMODULE module, std::u16string& out);
  virtual Block QueryDriverInfo(DWORD level);
  // The dependent files of the driver record, in order (empty when there is none).
  virtual std::vector<std::u16string> GetDependentFileList();
  // The first dependent file whose file name (after the last backslash) contains name,
  // without regard to case; an empty name matches the first file.
  virtual bool FindDependentFile(const std::u16string& name, std::u16string& out);
  // The folder of path (or of the driver's main file), backslash included.
  virtual bool ComputeDriverDirectory(std::u16string& out, const std::u16string* path);
  // The driver's key below HKEY_LOCAL_MACHINE: the cluster resource's environments key when the
  // driver lies in a clustered spooler's folder, else the local one; the driver name appended.
  virtual bool ComputeDriverKey(std::u16string& out, const std::u16string* path);
  virtual bool GetModulePath(HMODULE module, std::u16string& out);
  virtual bool IsClusteredDriver(const std::u16string& directory);

  HANDLE Printer() const { return printer_; }
  const std::u16string& Environment() const { return environment_; }

 private:
  void ReadDriverRecord();

  HANDLE printer_ = nullptr;
  DWORD ownsPrinter_ = 0;
  std::u16string driverName_;
  std::u16string driverPath_;
  std::u16string environment_;
  Block driverInfo_;
  bool ownsDriverInfo_ = false;
  std::u16string driverKey_;
  std::u16string driverDirectory_;
};

}  // namespace qv::device
