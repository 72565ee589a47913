// The default usage-report component. Each report becomes one line of
// %ProgramData%\Quenvalle\Usage\usage.log in the machine:
//   <local time "YYYY-MM-DD hh:mm:ss">TAB<serial number>TAB<model>TAB<application>TAB<count>CR LF
// The serial number and the model are the device entry split at its first "#". Control
// characters in the texts become blanks, so one report is always one line. Each line is written
// with one append, so reports of several processes never mix within a line.
#include <atomic>
#include <cstdio>
#include <new>
#include <string>

#include "platform/com/com.h"
#include "platform/com/oleauto.h"
#include "platform/kernel/environment.h"
#include "platform/kernel/file.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/time.h"
#include "platform/text/utf.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"
#include "preview/usage_report.h"

namespace {

std::atomic<LONG> g_liveObjects{0};
std::atomic<LONG> g_locks{0};

std::u16string TextOf(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }

std::string Field(std::u16string_view text) {
  std::u16string clean(text);
  for (char16_t& c : clean)
    if (c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029) c = u' ';
  return qv::text::ToUtf8(clean);
}

std::u16string ProgramDataFolder() {
  WCHAR buffer[MAX_PATH] = {};
  DWORD length = GetEnvironmentVariableW(u"ProgramData", buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return u"C:\\ProgramData";
  return buffer;
}

// Appends the line to the log, making its folders when needed.
HRESULT AppendLine(const std::string& line) {
  std::u16string folder = ProgramDataFolder() + u"\\Quenvalle";
  CreateDirectoryW(folder.c_str(), nullptr);
  folder += u"\\Usage";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::u16string path = folder + u"\\usage.log";
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
  DWORD written = 0;
  const BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  const DWORD error = GetLastError();
  CloseHandle(file);
  return ok && written == line.size() ? S_OK : HRESULT_FROM_WIN32(error);
}

class UsageReport final : public IQVUsageReport {
 public:
  UsageReport() { ++g_liveObjects; }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IQVUsageReport) {
      *ppv = static_cast<IQVUsageReport*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) {
      delete this;
      --g_liveObjects;
    }
    return left;
  }

  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return count ? S_OK : E_POINTER;
  }
  HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, LONG*) override { return E_NOTIMPL; }
  HRESULT Invoke(LONG, REFIID, LCID, WORD, void*, void*, void*, UINT*) override { return E_NOTIMPL; }

  HRESULT SetDeviceEntry(LONG index, BSTR text) override { return SetText(index, text); }
  HRESULT SetApplicationEntry(LONG index, BSTR text) override { return SetText(index, text); }
  HRESULT SetCountEntry(LONG index, LONG value) override {
    if (index != kUsageCountEntry) return E_INVALIDARG;
    count_ = value;
    return S_OK;
  }
  HRESULT Prepare(LONG* state) override {
    if (!state) return E_POINTER;
    *state = 0;
    return S_OK;
  }
  HRESULT Send() override {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char time[64];
    std::snprintf(time, sizeof time, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    const std::size_t hash = device_.find(u'#');
    std::u16string_view device(device_);
    std::u16string_view serial = device.substr(0, hash);
    std::u16string_view model = hash == std::u16string::npos ? std::u16string_view() : device.substr(hash + 1);
    std::string line = std::string(time) + "\t" + Field(serial) + "\t" + Field(model) + "\t" + Field(application_) +
                       "\t" + std::to_string(count_) + "\r\n";
    return AppendLine(line);
  }

 private:
  HRESULT SetText(LONG index, BSTR text) {
    if (index == kUsageDeviceEntry) {
      device_ = TextOf(text);
    } else if (index == kUsageApplicationEntry) {
      application_ = TextOf(text);
    } else {
      return E_INVALIDARG;
    }
    return S_OK;
  }

  std::atomic<ULONG> refs_{1};
  std::u16string device_;
  std::u16string application_;
  LONG count_ = 0;
};

class Factory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is static: it lives as long as the module.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* report = new (std::nothrow) UsageReport();
    if (!report) return E_OUTOFMEMORY;
    HRESULT hr = report->QueryInterface(riid, ppv);
    report->Release();
    return hr;
  }
  HRESULT LockServer(BOOL lock) override {
    lock ? ++g_locks : --g_locks;
    return S_OK;
  }
};

Factory g_factory;

}  // namespace

QV_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (rclsid != CLSID_QVUsageReport) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

QV_EXPORT HRESULT DllCanUnloadNow() { return g_liveObjects == 0 && g_locks == 0 ? S_OK : S_FALSE; }
