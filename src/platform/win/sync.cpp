#include "platform/win/sync.h"

#include <pthread.h>

#include <new>

namespace {
// The lock lives inside the caller's record, so a critical section needs no allocation
// (the memory tracker itself uses one).
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION));
static_assert(alignof(pthread_mutex_t) <= 8);

pthread_mutex_t* MutexOf(LPCRITICAL_SECTION cs) { return reinterpret_cast<pthread_mutex_t*>(cs->opaque); }

std::atomic_ref<LONG> Ref(LONG volatile* target) {
  return std::atomic_ref<LONG>(*const_cast<LONG*>(target));
}
}  // namespace

LONG InterlockedIncrement(LONG volatile* target) { return Ref(target).fetch_add(1) + 1; }
LONG InterlockedDecrement(LONG volatile* target) { return Ref(target).fetch_sub(1) - 1; }
LONG InterlockedExchange(LONG volatile* target, LONG value) { return Ref(target).exchange(value); }
LONG InterlockedExchangeAdd(LONG volatile* target, LONG value) { return Ref(target).fetch_add(value); }
LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
  Ref(target).compare_exchange_strong(comparand, exchange);
  return comparand;
}
PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand) {
  std::atomic_ref<PVOID> ref(*const_cast<PVOID*>(target));
  ref.compare_exchange_strong(comparand, exchange);
  return comparand;
}

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(MutexOf(cs), &attr);
  pthread_mutexattr_destroy(&attr);
}
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD) {
  InitializeCriticalSection(cs);
  return TRUE;
}
void EnterCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_lock(MutexOf(cs)); }
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return pthread_mutex_trylock(MutexOf(cs)) == 0; }
void LeaveCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_unlock(MutexOf(cs)); }
void DeleteCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_destroy(MutexOf(cs)); }
