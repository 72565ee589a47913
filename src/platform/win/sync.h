// Interlocked operations and critical sections.
#pragma once

#include <atomic>

#include "platform/win/types.h"

// Interlocked operations act on plain LONG variables (as the platform's do); they are
// sequentially consistent.
QV_PLATFORM_API LONG InterlockedIncrement(LONG volatile* target);
QV_PLATFORM_API LONG InterlockedDecrement(LONG volatile* target);
QV_PLATFORM_API LONG InterlockedExchange(LONG volatile* target, LONG value);
QV_PLATFORM_API LONG InterlockedExchangeAdd(LONG volatile* target, LONG value);
QV_PLATFORM_API LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand);
QV_PLATFORM_API PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange,
                                                        PVOID comparand);

// A recursive lock owned by one thread at a time. The record is opaque; its size is the
// platform's 40 bytes so that records that embed one keep their layout.
struct CRITICAL_SECTION {
  alignas(8) unsigned char opaque[40];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
static_assert(sizeof(CRITICAL_SECTION) == 40);

QV_PLATFORM_API void InitializeCriticalSection(LPCRITICAL_SECTION cs);
QV_PLATFORM_API BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
QV_PLATFORM_API void EnterCriticalSection(LPCRITICAL_SECTION cs);
QV_PLATFORM_API BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
QV_PLATFORM_API void LeaveCriticalSection(LPCRITICAL_SECTION cs);
QV_PLATFORM_API void DeleteCriticalSection(LPCRITICAL_SECTION cs);
