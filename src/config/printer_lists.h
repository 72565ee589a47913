// The printer's paper and media lists, asked of DeviceCapabilitiesW with the printer's name and
// the port "LPT1:". Each asks the count, allocates a zero-filled block (config/block.h, freed by
// the caller with FreeBlock) and fills it; a fill that answers -1 is repeated up to four times.
// 1 with the block and count, 0 with the block null.
#pragma once

#include "platform/ddk/devmode.h"
#include "platform/win/types.h"

namespace qv::config {

// The platform's DeviceCapabilitiesW, or a stand-in with its contract.
using DeviceCapabilitiesProc = int (*)(LPCWSTR device, LPCWSTR port, WORD capability, LPWSTR output,
                                       const DEVMODEW* devMode);

// DC_PAPERNAMES: 64 units per name, block (count + 1) * 128 bytes. The count query is repeated
// too.
int BGetPaperNames(const WCHAR* printer, const DEVMODEW* devMode, DWORD* count, WCHAR** block,
                   DeviceCapabilitiesProc proc = nullptr);
// DC_PAPERS: WORD ids, block count * 2 + 2 bytes.
int BGetPaperSizeIndices(const WCHAR* printer, const DEVMODEW* devMode, DWORD* count, WORD** block,
                         DeviceCapabilitiesProc proc = nullptr);
// DC_MEDIATYPENAMES, without a devmode: as paper names.
int BGetMediaTypeNames(const WCHAR* printer, DWORD* count, WCHAR** block, DeviceCapabilitiesProc proc = nullptr);
// DC_MEDIATYPES, without a devmode: DWORD ids, block count * 4 + 4 bytes.
int BGetMediaTypeIndices(const WCHAR* printer, DWORD* count, DWORD** block, DeviceCapabilitiesProc proc = nullptr);

}  // namespace qv::config
