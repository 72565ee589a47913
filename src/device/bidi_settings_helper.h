// Asks the printer itself, over the bidirectional channel, for its serial number, device ID
// string, console localization and three device-specific values, through the printer
// software's device-communication components. Runs only when the driver's dependent files show
// those components and the mini installer ("qvbmini.dll") could be started. The device ID
// string is kept as the printer data "QVSTSSTR".
//
// Made on the heap for one query, queried at most once, destroyed. Errors inside are
// CTarvelException (87 missing argument, 13 invalid or missing data, 8 failed allocation),
// passed on unchanged except by Refresh, which answers false instead.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/tarvel_string.h"
#include "platform/win/types.h"

namespace qv::device {

inline constexpr BYTE kValueText = 1;
inline constexpr BYTE kValueBytes = 3;
inline constexpr BYTE kValueNumber = 4;
inline constexpr BYTE kValueNone = 255;

struct RequestNode {
  CTarvelString key;
  std::optional<std::u16string> objectIdText;  // at most 255 units; none when the key is unknown
  std::unique_ptr<BYTE[]> value;
  DWORD valueLength = 0;
  BYTE valueType = kValueNone;
  std::unique_ptr<RequestNode> next;
};

class CTarvelBidiSettingsHelper {
 public:
  static constexpr std::size_t kKeySlots = 115;
  static constexpr DWORD kBatchSize = 20;

  CTarvelBidiSettingsHelper();
  CTarvelBidiSettingsHelper(const CTarvelBidiSettingsHelper&) = delete;
  CTarvelBidiSettingsHelper& operator=(const CTarvelBidiSettingsHelper&) = delete;

  virtual ~CTarvelBidiSettingsHelper();
  virtual bool Initialize(HANDLE printer);
  virtual bool Refresh();
  virtual bool IsEnabled() const;
  virtual bool IsQueried() const;
  virtual HANDLE GetPrinter() const;
  virtual HMODULE GetMiniInstallerModule() const;
  virtual CTarvelString GetDriverDirectory() const;
  virtual const RequestNode* GetRequestList() const;
  virtual CTarvelString GetKey(DWORD index) const;
  virtual void SetEnabled(bool flag);
  virtual void SetQueried(bool flag);
  virtual void SetPrinter(HANDLE printer);
  virtual void SetMiniInstallerModule(HMODULE module);
  virtual void SetDriverDirectory(const CTarvelString& directory);
  // Installs the list as it is; the helper owns it (and frees the one it held).
  virtual void SetRequestListHead(std::unique_ptr<RequestNode> node);
  // An empty key empties every slot.
  virtual void AddKey(const CTarvelString& key);
  virtual void CopyRequestList(const RequestNode* list);
  virtual bool AreBidiComponentsInstalled();
  virtual bool StartMiniInstaller();
  virtual bool GetDependentFiles(std::vector<std::u16string>& names, DWORD* count);
  virtual bool GetDriverInfo(HANDLE printer, std::unique_ptr<BYTE[]>& block);
  virtual bool GetPrinterInfo(HANDLE printer, std::unique_ptr<BYTE[]>& block);
  virtual bool LoadMiniInstaller(const std::u16string& path);
  virtual void StopMiniInstaller();
  // 0 no record or no component, 1 not supported, 2 supported.
  virtual int GetPortSupport();
  virtual std::u16string FormatObjectId(const BYTE* components, DWORD count);
  // Decodes a device answer into the node (see the value kinds above).
  virtual void StoreValue(const BYTE* data, DWORD length, BYTE type, RequestNode* node);
  virtual std::optional<std::u16string> GetObjectIdText(const CTarvelString& key);
  // Every byte 0x20 to 0x7E; the last may be zero.
  virtual bool IsPrintableBytes(const BYTE* bytes, DWORD count);
  virtual bool BuildRequestList();
  virtual void FreeRequestList();
  virtual DWORD TextByteSize(const std::u16string& text);
  virtual bool StoreStatusString();

 private:
  void Reset();
  bool QueryDevice();

  bool enabled_ = false;
  bool useMiniInstaller_ = true;
  HANDLE printer_ = nullptr;
  HMODULE miniInstallerModule_ = nullptr;
  CTarvelString driverDirectory_;
  CTarvelString printerName_;
  std::unique_ptr<RequestNode> requestList_;
  std::array<CTarvelString, kKeySlots> keys_;
  DWORD keyCount_ = 0;
  DWORD keyLimit_ = 0;
  bool queried_ = false;
  bool miniInstallerStarted_ = false;
};

// The serial number of the printer's device, asked the way the end-of-document hook asks it;
// empty when the device does not tell (any failure).
std::u16string QueryDeviceSerialNumber(HANDLE printer);

}  // namespace qv::device
