// The allocation entry points behind the module's global operators. The pair (Allocate,
// Release) is chosen at the first call: the tracked pair when the machine's tracking mode is 1
// to 4, the plain pair otherwise.
#pragma once

#include "platform/win/types.h"

namespace qv::support {

// The plain pair: C runtime heap, null for size 0, no header.
void* PlainAllocate(SIZE_T size, DWORD kind, const void* caller, DWORD* id);
void PlainRelease(void** slot, DWORD kind);

// kind 0 for the scalar operators, 1 for the array operators; caller is the address of the code
// that called the operator. Null when the block cannot be had (never raises).
void* Allocate(SIZE_T size, DWORD kind, const void* caller, DWORD* id);
// Ignores null; sets *slot to null when the block was released.
void Release(void** slot, DWORD kind);

}  // namespace qv::support
