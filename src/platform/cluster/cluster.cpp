/*
 * Answers the cluster functions from registry keys under HKLM\Cluster\Resources and registers them
 * as built-in modules while static objects are initialised. ResUtilEnumResources is where resource
 * handles come from: it wraps the name of each matching key in a Resource and hands its address to
 * the callback. The other resource functions turn such a handle back into the key name and read or
 * open that key. Both modules are registered with IsClusterNode as their condition.
 */
#include "platform/cluster/cluster.h"

#include <string>
#include <vector>

#include "platform/kernel/builtin_modules.h"
#include "platform/machine/current.h"
#include "platform/registry/registry.h"
#include "platform/text/case.h"
#include "platform/win/last_error.h"

namespace {

constexpr const WCHAR* kResourcesKey = u"Cluster\\Resources";

struct Resource {
  std::u16string name;
};

// Undoes the cast made in ResUtilEnumResources. The handle is a plain address with no lookup
// behind it, so callers test for null first.
Resource* ResourceOf(HRESOURCE handle) { return reinterpret_cast<Resource*>(handle); }

// A text value of a resource's key, or nothing.
bool ReadResourceText(const std::u16string& resource, const WCHAR* valueName, std::u16string* out) {
  const std::u16string path = std::u16string(kResourcesKey) + u"\\" + resource;
  WCHAR buffer[260] = {};
  // One unit is held back, so the zeroed buffer keeps a terminator: 518 of 520 bytes are offered.
  // A text that does not fit makes the read fail and counts as no value.
  DWORD size = sizeof buffer - sizeof(WCHAR);
  DWORD type = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), valueName, RRF_RT_REG_SZ, &type, buffer, &size) != ERROR_SUCCESS)
    return false;
  *out = buffer;
  return true;
}

LONG ClusterRegOpenKey(HKEY key, LPCWSTR subKey, REGSAM access, PHKEY result) {
  // The cluster form has no options parameter, so the registry's own is passed as 0.
  return RegOpenKeyExW(key, subKey, 0, access, result);
}

LONG ClusterRegQueryValue(HKEY key, LPCWSTR valueName, LPDWORD valueType, LPBYTE data, LPDWORD dataSize) {
  return RegQueryValueExW(key, valueName, nullptr, valueType, data, dataSize);
}

LONG ClusterRegCloseKey(HKEY key) { return RegCloseKey(key); }

BOOL GetClusterResourceNetworkName(HRESOURCE resource, LPWSTR buffer, LPDWORD size) {
  if (!resource || !size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string name;
  if (!ReadResourceText(ResourceOf(resource)->name, u"NetworkName", &name)) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  // A null buffer asks for the size. For a name of 5 units *size must be at least 6; with 5 the
  // call fails and sets *size to 6, while success sets it to 5, without the terminator.
  if (!buffer || *size <= name.size()) {
    *size = static_cast<DWORD>(name.size() + 1);
    SetLastError(ERROR_MORE_DATA);
    return FALSE;
  }
  // copy writes no terminator, so the next line adds it.
  name.copy(buffer, name.size());
  buffer[name.size()] = 0;
  *size = static_cast<DWORD>(name.size());
  return TRUE;
}

HKEY GetClusterResourceKey(HRESOURCE resource, REGSAM access) {
  if (!resource) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::u16string path = std::u16string(kResourcesKey) + u"\\" + ResourceOf(resource)->name;
  HKEY key = nullptr;
  // The registry functions return their error instead of setting the last error, so it is passed
  // on here. On success the caller owns the key and closes it.
  if (LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &key); rc != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(rc));
    return nullptr;
  }
  return key;
}

DWORD ResUtilEnumResources(HRESOURCE self, LPCWSTR resourceTypeName, LPRESOURCE_CALLBACK callback, PVOID parameter) {
  if (!callback) return ERROR_INVALID_PARAMETER;
  HKEY resources = nullptr;
  // A machine without the Resources key has no resources: the answer is success and the callback
  // is not called.
  if (LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kResourcesKey, 0, KEY_READ, &resources); rc != ERROR_SUCCESS)
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : static_cast<DWORD>(rc);
  // The names are gathered and the key closed before the first callback, so a callback that adds
  // or deletes resource keys cannot shift the indexes being enumerated.
  std::vector<std::u16string> names;
  WCHAR name[256];
  for (DWORD i = 0; RegEnumKeyW(resources, i, name, 256) == ERROR_SUCCESS; ++i) names.emplace_back(name);
  RegCloseKey(resources);
  for (const auto& n : names) {
    std::u16string type;
    // A null type name selects every resource without reading its type. Otherwise a resource whose
    // type cannot be read is skipped.
    if (resourceTypeName && (!ReadResourceText(n, u"Type", &type) || !qv::text::EqualsNoCase(type, resourceTypeName)))
      continue;
    Resource resource{n};
    if (DWORD rc = callback(self, reinterpret_cast<HRESOURCE>(&resource), parameter)) return rc;
  }
  return ERROR_SUCCESS;
}

const bool g_registered = [] {
  qv::kernel::RegisterBuiltinModule(u"Clusapi.dll",
                                    {{"ClusterRegOpenKey", &ClusterRegOpenKey},
                                     {"ClusterRegQueryValue", &ClusterRegQueryValue},
                                     {"ClusterRegCloseKey", &ClusterRegCloseKey},
                                     {"GetClusterResourceNetworkName", &GetClusterResourceNetworkName},
                                     {"GetClusterResourceKey", &GetClusterResourceKey}},
                                    &qv::cluster::IsClusterNode);
  qv::kernel::RegisterBuiltinModule(u"resutils.dll", {{"ResUtilEnumResources", &ResUtilEnumResources}},
                                    &qv::cluster::IsClusterNode);
  return true;
}();

}  // namespace

namespace qv::cluster {

bool IsClusterNode() {
  auto machine = qv::machine::CurrentMachine();
  if (!machine) return false;
  try {
    // Only the exact text "1" counts, so "01" or "true" answers false, as does a setting that
    // throws.
    return machine->Setting("cluster_node") == std::optional<std::string>("1");
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace qv::cluster
