// The clustered spooler's port keys, through the cluster libraries (absent on a machine that
// is no cluster node).
#include <string>

#include "device/port_address.h"
#include "device/text_util.h"
#include "platform/cluster/cluster.h"
#include "platform/kernel/module.h"
#include "platform/kernel/system_info.h"
#include "platform/text/case.h"
#include "platform/win/last_error.h"

namespace qv::device {

namespace {

constexpr REGSAM kFullAccess = 0xF003F;

// A loaded library, freed on scope exit.
class Library {
 public:
  explicit Library(const WCHAR* name) : module_(LoadLibraryW(name)) {}
  ~Library() {
    if (module_) FreeLibrary(module_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  template <class F>
  F Proc(const char* name) const {
    return module_ ? qv::kernel::ProcAs<F>(GetProcAddress(module_, name)) : nullptr;
  }

 private:
  HMODULE module_;
};

struct SpoolerSearch {
  WCHAR serverName[MAX_PATH + 1] = {};
  HKEY key = nullptr;
};

DWORD MatchSpoolerResource(HRESOURCE, HRESOURCE resource, PVOID parameter) {
  auto* search = static_cast<SpoolerSearch*>(parameter);
  WCHAR server[MAX_PATH + 1] = {};
  CopyText(server, MAX_PATH + 1, TextOf(search->serverName, MAX_PATH + 1));
  if (server[0] != u'\\' && server[1] != u'\\') return GetLastError();
  if (search->key) return ERROR_SUCCESS;
  // The name follows the two leading characters; a shorter text names no server.
  const std::u16string_view serverText = TextOf(server, MAX_PATH + 1);
  if (serverText.size() < 2) return ERROR_SUCCESS;
  Library clusapi(u"Clusapi.dll");
  auto networkName = clusapi.Proc<PCLUSAPI_GET_CLUSTER_RESOURCE_NETWORK_NAME>("GetClusterResourceNetworkName");
  auto resourceKey = clusapi.Proc<PCLUSAPI_GET_CLUSTER_RESOURCE_KEY>("GetClusterResourceKey");
  if (!networkName || !resourceKey) return ERROR_SUCCESS;
  WCHAR name[MAX_PATH + 1] = {};
  DWORD size = MAX_PATH + 1;
  if (networkName(resource, name, &size) &&
      qv::text::EqualsNoCase(TextOf(name, MAX_PATH + 1), serverText.substr(2)))
    search->key = resourceKey(resource, kFullAccess);
  return ERROR_SUCCESS;
}

}  // namespace

HKEY OpenSpoolerClusterResourceKey(const WCHAR* serverName) {
  Library resutils(u"resutils.dll");
  Library clusapi(u"Clusapi.dll");
  auto enumResources = resutils.Proc<PRESUTIL_ENUM_RESOURCES>("ResUtilEnumResources");
  auto closeKey = clusapi.Proc<PCLUSAPI_CLUSTER_REG_CLOSE_KEY>("ClusterRegCloseKey");
  if (!enumResources || !closeKey) return nullptr;
  SpoolerSearch search;
  if (serverName) {
    CopyText(search.serverName, MAX_PATH + 1, TextOf(serverName, MAX_PATH));
  } else {
    // The clustered spooler serves under the name of this computer.
    WCHAR computer[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    if (!GetComputerNameW(computer, &size)) return nullptr;
    CopyText(search.serverName, MAX_PATH + 1, u"\\\\" + std::u16string(TextOf(computer, MAX_PATH)));
  }
  enumResources(nullptr, u"Print Spooler", &MatchSpoolerResource, &search);
  return search.key;
}

int FindClusterPortAddress(const WCHAR* portName, WCHAR* outAddress) {
  if (!portName || !outAddress) return 0;
  Library clusapi(u"Clusapi.dll");
  auto openKey = clusapi.Proc<PCLUSAPI_CLUSTER_REG_OPEN_KEY>("ClusterRegOpenKey");
  auto queryValue = clusapi.Proc<PCLUSAPI_CLUSTER_REG_QUERY_VALUE>("ClusterRegQueryValue");
  auto closeKey = clusapi.Proc<PCLUSAPI_CLUSTER_REG_CLOSE_KEY>("ClusterRegCloseKey");
  if (!openKey || !queryValue || !closeKey) return 0;
  HKEY resource = OpenSpoolerClusterResourceKey();
  if (!resource) return 0;
  std::u16string path = u"Parameters\\Monitors\\Standard TCP/IP Port\\Ports\\";
  path += TextOf(portName, MAX_PATH);
  int result = 0;
  HKEY port = nullptr;
  if (openKey(resource, path.c_str(), kFullAccess, &port) == ERROR_SUCCESS) {
    WCHAR address[kAddressChars + 1] = {};
    DWORD size = 260;  // bytes: addresses are short
    DWORD type = 0;
    if (queryValue(port, u"IPAddress", &type, reinterpret_cast<BYTE*>(address), &size) == ERROR_SUCCESS) {
      if (!address[0]) {
        WCHAR host[258] = {};
        DWORD hostSize = 514;
        queryValue(port, u"HostName", &type, reinterpret_cast<BYTE*>(host), &hostSize);
        CopyText(outAddress, kAddressChars, TextOf(host, 257));
      } else {
        CopyText(outAddress, kAddressChars, TextOf(address, kAddressChars));
      }
      result = 1;
    }
    closeKey(port);
  }
  closeKey(resource);
  return result;
}

}  // namespace qv::device
