#include "devmode_operations/post_merge.h"
#include "devmode/value_tables.h"

namespace qv::devmode {

bool AdjustDuplex(const OEMDMPARAM* param, OEMDevMode* record) {
  if (!param || !record || record->spoolPath != 1) return true;
  DEVMODEW* in = param->pPublicDMIn;
  if (!in) return true;
  if (in->dmDuplex != DMDUP_SIMPLEX) {
    in->dmDuplex = DuplexForBinding(record->booklet, record->flipUp, record->pagesPerSheet, in->dmOrientation);
  }
  if (param->pPublicDMOut) param->pPublicDMOut->dmDuplex = in->dmDuplex;
  return true;
}

}  // namespace qv::devmode
