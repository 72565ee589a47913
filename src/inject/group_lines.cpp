// The GROUP lines of the job header: the security groups of the printing user, from the
// user's group-policy memberships or, for a job of another computer, from the directory.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "config/block.h"
#include "config/job_info.h"
#include "config/manual_duplex_checks.h"
#include "device/bidi_cache.h"
#include "devmode/devmode_zlib.h"
#include "inject/accounting.h"
#include "inject/device_facts.h"
#include "inject/outside_text.h"
#include "platform/com/com.h"
#include "platform/directory/ads.h"
#include "platform/kernel/local_memory.h"
#include "platform/kernel/process.h"
#include "platform/registry/registry.h"
#include "platform/security/sid.h"
#include "platform/spooler/spooler.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "platform/win/last_error.h"
#include "support/com_init.h"

namespace qv::inject {

namespace {

// Names of 80 UTF-16 units or more are not sent.
constexpr size_t kMaxGroupNameUnits = 80;
// Room for each group's line in the group text.
constexpr size_t kBytesPerGroup = 112;

// Appends a copy of the name to the list (which then owns it); false when it cannot.
bool AddGroupName(qv::config::PointerArray& list, std::u16string_view name) {
  auto* copy = new (std::nothrow) WCHAR[name.size() + 1];
  if (copy == nullptr) return false;
  std::memcpy(copy, name.data(), name.size() * sizeof(WCHAR));
  copy[name.size()] = 0;
  const int at = list.Size();
  if (!list.SetSize(at + 1)) {
    delete[] copy;
    return false;
  }
  list[at] = copy;
  return true;
}

// COM on the calling thread for one group lookup: multithreaded, recorded on the thread's
// wrapper, undone (when it was this call's) at the end.
class ComForLookup {
 public:
  ComForLookup() : wrapper_(GetCOMInitSingleton().GetThreadWrapper(GetCurrentThreadId())) {
    result_ = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    PushInit(wrapper_, result_);
  }
  ~ComForLookup() { PopInit(wrapper_); }
  bool Usable() const { return result_ >= 0 || result_ == RPC_E_CHANGED_MODE; }

 private:
  COMWrapper* wrapper_;
  HRESULT result_;
};

template <typename T>
void ReleaseAndClear(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

}  // namespace

void ReleaseGroupNames(qv::config::PointerArray& list) {
  for (int i = 0; i < list.Size(); ++i) delete[] static_cast<WCHAR*>(list[i]);
  list.SetSize(0);
}

bool SupportsGroupNames(HANDLE printer) {
  if (printer == nullptr) return false;
  DWORD supported = 0, type = 0, needed = 0;
  if (GetPrinterDataExW(printer, u"PrinterDriverData", u"SupportCACGroups", &type,
                        reinterpret_cast<BYTE*>(&supported), sizeof supported, &needed) != ERROR_SUCCESS ||
      supported == 0)
    return false;
  qv::device::BidiCache cache(printer);
  qv::device::Block block;
  DWORD valueType = 0;
  if (cache.GetCachedValue(u"CAC-GROUP-NAME-SUPPORT", block, &valueType) != 1 || !block ||
      block.size < sizeof(DWORD))
    return false;
  DWORD first = 0;
  std::memcpy(&first, block.data.get(), sizeof first);
  return first != 0;
}

bool IsJobFromOtherMachine(HANDLE printer, DWORD jobId) {
  WCHAR computer[129] = {};  // at most 256 bytes of name
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", 0,
                    KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    DWORD type = 0, size = 256;
    if (RegQueryValueExW(key, u"ComputerName", nullptr, &type, reinterpret_cast<BYTE*>(computer), &size) !=
        ERROR_SUCCESS)
      computer[0] = 0;
    RegCloseKey(key);
  }
  JOB_INFO_2W* job = nullptr;
  if (!qv::config::GetJobInfo2WithHost(printer, jobId, &job) || job == nullptr) return true;
  std::u16string_view machine = qv::text::View(job->pMachineName);
  const bool other = machine.size() < 2 || machine[0] != u'\\' || machine[1] != u'\\' ||
                     !qv::text::EqualsNoCase(machine.substr(2), qv::text::View(computer));
  qv::config::FreeBlock(job);
  return other;
}

bool ReadPolicyGroupMembership(qv::config::PointerArray& list) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Group Policy\\GroupMembership",
                    0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return list.Size() > 0;
  DWORD count = 0, type = 0, size = sizeof count;
  if (RegQueryValueExW(key, u"Count", nullptr, &type, reinterpret_cast<BYTE*>(&count), &size) != ERROR_SUCCESS)
    count = 0;
  // A count beyond the key's values names values that are not there; the key's value count
  // bounds the walk, so a damaged count cannot keep the job waiting.
  DWORD values = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                       nullptr) == ERROR_SUCCESS &&
      count > values)
    count = values;
  for (DWORD i = 0; i < count; ++i) {
    char narrow[32];
    std::snprintf(narrow, sizeof narrow, "%s%u", "Group", i);
    WCHAR valueName[32] = {};
    for (size_t c = 0; c < 31 && narrow[c] != 0; ++c) valueName[c] = static_cast<WCHAR>(narrow[c]);
    WCHAR sidText[261] = {};  // at most 520 bytes of text
    DWORD textSize = 520;
    if (RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(sidText), &textSize) !=
        ERROR_SUCCESS)
      continue;
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(sidText, &sid)) continue;
    WCHAR name[260] = {}, domain[260] = {};
    DWORD nameLength = 260, domainLength = 260;
    SID_NAME_USE use = SidTypeUnknown;
    if (LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use) && use == SidTypeGroup)
      AddGroupName(list, qv::text::View(name));
    LocalFree(sid);
  }
  RegCloseKey(key);
  return list.Size() > 0;
}

bool ReadDirectoryGroups(const WCHAR* domain, const WCHAR* user, qv::config::PointerArray& list) {
  if (domain == nullptr) return false;
  const std::u16string path =
      u"WinNT://" + std::u16string(qv::text::View(domain)) + u"/" + std::u16string(qv::text::View(user));
  IADsUser* account = nullptr;
  if (ADsOpenObject(path.c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION | ADS_READONLY_SERVER, IID_IADsUser,
                    reinterpret_cast<void**>(&account)) < 0 ||
      account == nullptr)
    return list.Size() > 0;
  IADsMembers* groups = nullptr;
  IUnknown* enumerator = nullptr;
  IEnumVARIANT* items = nullptr;
  if (account->Groups(&groups) >= 0 && groups != nullptr && groups->get__NewEnum(&enumerator) >= 0 &&
      enumerator != nullptr &&
      enumerator->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items)) >= 0 && items != nullptr) {
    items->Reset();
    for (;;) {
      VARIANT item;
      VariantInit(&item);
      ULONG fetched = 0;
      if (items->Next(1, &item, &fetched) != S_OK) break;
      IADsGroup* group = nullptr;
      if (item.vt == VT_DISPATCH && item.pdispVal != nullptr &&
          item.pdispVal->QueryInterface(IID_IADsGroup, reinterpret_cast<void**>(&group)) >= 0 && group != nullptr) {
        BSTR name = nullptr;
        if (group->get_Name(&name) >= 0 && SysStringLen(name) > 0)
          AddGroupName(list, std::u16string_view(name, SysStringLen(name)));
        SysFreeString(name);
        group->Release();
      }
      VariantClear(&item);
    }
  }
  ReleaseAndClear(items);
  ReleaseAndClear(enumerator);
  ReleaseAndClear(groups);
  ReleaseAndClear(account);
  return list.Size() > 0;
}

std::optional<std::string> FormatGroupLines(OEMPDev* pdev, DEVOBJ* pdevobj) {
  if (pdevobj == nullptr) return std::nullopt;
  if (pdev == nullptr) pdev = PDevOf(pdevobj);
  if (pdev == nullptr || !SupportsGroupNames(pdevobj->hPrinter)) return std::nullopt;

  // The working device mode, else the device's stored one, expanded for this call.
  const OEMDevMode* devmode = pdev->pDM;
  DevModeZLIB zlib;
  if (devmode == nullptr) {
    DWORD header[2] = {};
    if (pdevobj->pOEMDM != nullptr) std::memcpy(header, pdevobj->pOEMDM, sizeof header);
    DWORD size = 0;
    BYTE* expanded = header[0] == kOEMDevModeStoredSize && header[1] == kOEMDevModeStoredSignature
                         ? zlib.Expand(pdevobj->pOEMDM, nullptr, &size)
                         : nullptr;
    if (expanded == nullptr || size != kOEMDevModeSize) {
      SetLastError(ERROR_INVALID_DATA);
      return std::nullopt;
    }
    devmode = reinterpret_cast<const OEMDevMode*>(expanded);
  }

  qv::config::PointerArray groups;
  {
    ComForLookup com;
    if (com.Usable()) {
      if (devmode->rawSpooling != 0 && qv::config::CanSpoolRaw(pdevobj) && pdev->bManualDuplexForMedia == 0)
        ReadPolicyGroupMembership(groups);
      else if (IsJobFromOtherMachine(pdevobj->hPrinter, pdev->dwJobId))
        ReadDirectoryGroups(devmode->userDomain, devmode->userName, groups);
      else
        ReadPolicyGroupMembership(groups);
    }
  }

  std::optional<std::string> text;
  if (groups.Size() > 0) {
    const size_t room = static_cast<size_t>(groups.Size()) * kBytesPerGroup;
    text.emplace();
    text->reserve(room);
    for (int i = 0; i < groups.Size(); ++i) {
      std::u16string_view name = qv::text::View(static_cast<const WCHAR*>(groups[i]));
      if (name.size() >= kMaxGroupNameUnits) continue;
      auto value = PjlValueText(name, pdev->iPJLEncoding);
      if (!value) continue;
      const std::string line = "@PJL SET GROUP" + std::to_string(i + 1) + "=\"" + *value + "\"\n";
      // A line that does not fit the text's room ends it, whole lines only.
      if (text->size() + line.size() > room) break;
      *text += line;
    }
  }
  ReleaseGroupNames(groups);
  return text;
}

}  // namespace qv::inject
