#include "hooks/image_hooks.h"

namespace qv::hooks {

ImageSource::ImageSource(const OEMPDev* pdev, SURFOBJ* psoSrc, SURFOBJ* psoDest) : surface_(psoSrc) {
  if (pdev == nullptr || pdev->pDM == nullptr || psoSrc == nullptr || psoSrc->iBitmapFormat != BMF_PNG) return;
  if (DecodePngSource(&substitute_, psoSrc, psoDest)) surface_ = substitute_.pso;
}

BOOL QueryDeviceSupport(SURFOBJ* pso, ULONG iType) {
  if (pso == nullptr || (iType & QDS_CHECKPNGFORMAT) == 0) return FALSE;
  return IsAcceptablePng(static_cast<const BYTE*>(pso->pvBits), pso->cjBits) ? TRUE : FALSE;
}

}  // namespace qv::hooks
