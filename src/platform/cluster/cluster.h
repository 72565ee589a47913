// The cluster libraries "Clusapi.dll" and "resutils.dll" as built-in modules.
//
// An ordinary machine is no cluster node: there the two libraries are absent (LoadLibraryW
// answers ERROR_MOD_NOT_FOUND). A machine whose setting cluster_node is "1" has them, and they
// answer from its registry: each cluster resource is a key HKLM\Cluster\Resources\<name> with
// the text values "Type" (such as "Print Spooler") and "NetworkName"; its key (GetClusterResourceKey)
// is that registry key, and the cluster registry functions act on it as the registry functions do.
//
// The functions are reached through GetProcAddress only, as the plug-in reaches them; their
// types are declared here for callers and tests.
#pragma once

#include "platform/win/types.h"

QV_DECLARE_HANDLE(HRESOURCE);

using PCLUSAPI_CLUSTER_REG_OPEN_KEY = LONG (*)(HKEY key, LPCWSTR subKey, REGSAM access, PHKEY result);
using PCLUSAPI_CLUSTER_REG_QUERY_VALUE = LONG (*)(HKEY key, LPCWSTR valueName, LPDWORD valueType, LPBYTE data,
                                                  LPDWORD dataSize);
using PCLUSAPI_CLUSTER_REG_CLOSE_KEY = LONG (*)(HKEY key);
// TRUE with the resource's network name; a short buffer: FALSE, ERROR_MORE_DATA, *size the
// size needed with the terminator.
using PCLUSAPI_GET_CLUSTER_RESOURCE_NETWORK_NAME = BOOL (*)(HRESOURCE resource, LPWSTR buffer, LPDWORD size);
using PCLUSAPI_GET_CLUSTER_RESOURCE_KEY = HKEY (*)(HRESOURCE resource, REGSAM access);

// Called for each resource of the type; a non-zero answer ends the enumeration and is its answer.
// The resource handle is valid during the call only.
using LPRESOURCE_CALLBACK = DWORD (*)(HRESOURCE self, HRESOURCE resource, PVOID parameter);
using PRESUTIL_ENUM_RESOURCES = DWORD (*)(HRESOURCE self, LPCWSTR resourceTypeName, LPRESOURCE_CALLBACK callback,
                                          PVOID parameter);

namespace qv::cluster {

// Whether the current machine is a cluster node (setting cluster_node = "1").
QV_PLATFORM_API bool IsClusterNode();

}  // namespace qv::cluster
