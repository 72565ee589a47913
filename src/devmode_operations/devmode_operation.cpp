#include "devmode_operations/devmode_operation.h"

#include <cstring>

#include "devmode/defaults.h"
#include "devmode/devmode_zlib.h"
#include "devmode_operations/merge.h"
#include "devmode_operations/post_merge.h"

namespace qv::devmode {

namespace {

bool Usable(const OEMDMPARAM& param) {
  return param.cbSize >= sizeof(OEMDMPARAM) && param.hPrinter && param.hModule &&
         (param.cbBufSize == 0 || param.pOEMDMOut);
}

}  // namespace

bool DevModeOperation(qv::config::CQVRenderCommon* common, DWORD mode, OEMDMPARAM* param,
                      MergeFallback* fallback) {
  if (!param) return false;
  if (mode == OEMDM_MERGE && !param->pOEMDMIn) return false;
  if (!Usable(*param)) return false;
  if (mode != OEMDM_SIZE && param->cbBufSize < kOEMDevModeStoredSize) return false;
  if (mode == OEMDM_SIZE) {
    param->cbBufSize = kOEMDevModeStoredSize;
    return true;
  }

  DevModeZLIB zlib;
  OEMDevMode* out = zlib.CreateExpanded();
  if (!out) return false;
  bool done = false;
  switch (mode) {
    case OEMDM_DEFAULT: done = Defaults(param, out); break;
    case OEMDM_CONVERT: done = Merge(common, param, out, mode, fallback) && AdjustDuplex(param, out); break;
    case OEMDM_MERGE: done = Merge(common, param, out, mode, fallback); break;
    default: return false;
  }
  if (!done) return false;
  if (mode == OEMDM_CONVERT || mode == OEMDM_MERGE) PostMerge(mode, param, out);

  if (!param->pOEMDMOut) return false;
  const BYTE* stored = zlib.Compress(out);
  if (!stored) return false;
  std::memcpy(param->pOEMDMOut, stored, kOEMDevModeStoredSize);
  return true;
}

}  // namespace qv::devmode
