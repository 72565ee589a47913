#include "inject/fragment.h"

namespace qv::inject {

void WriteThroughHelper(IPrintOemDriverPS* helper, DEVOBJ* pdevobj, std::string_view bytes) {
  if (helper == nullptr) return;
  DWORD written = 0;
  helper->DrvWriteSpoolBuf(pdevobj, const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()), &written);
}

void WriteThroughDevice(DEVOBJ* pdevobj, std::string_view bytes) {
  if (pdevobj == nullptr || pdevobj->pDrvProcs == nullptr || pdevobj->pDrvProcs->DrvWriteSpoolBuf == nullptr) return;
  pdevobj->pDrvProcs->DrvWriteSpoolBuf(pdevobj, const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()));
}

}  // namespace qv::inject
