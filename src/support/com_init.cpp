/*
 * Keeps a table from thread id to a stack of COM initialisation records, so that each
 * CoInitializeEx made here can be undone on its own. InitializeComForThread looks up the thread's
 * wrapper, initialises COM and pushes each result; PopInit later takes off the latest record and
 * balances it if it succeeded. The lock covers the lookup in the table and not the stacks.
 */
#include "support/com_init.h"

#include <cstring>
#include <new>

#include "platform/com/com.h"
#include "platform/kernel/process.h"
#include "platform/kernel/system_info.h"
#include "platform/win/errors.h"

namespace {

constexpr DWORD kRecordGrowth = 64;
constexpr DWORD kEntryGrowth = 32;
// What a removed record is overwritten with.
constexpr DWORD kRemovedMarker = 0xBAADF00D;

COMInitSingleton g_singleton;

}  // namespace

COMWrapper::~COMWrapper() { delete[] records_; }

COMInitSingleton::COMInitSingleton() { InitializeCriticalSection(&lock_); }

COMInitSingleton::~COMInitSingleton() {
  for (DWORD i = entryCount_; i-- > 0;) delete entries_[i].wrapper;
  delete[] entries_;
  entries_ = nullptr;
  entryCount_ = 0;
  DeleteCriticalSection(&lock_);
}

// No thread may hold or wait for the lock at this moment, since deleting a critical section in use
// is undefined.
void COMInitSingleton::ResetLock() {
  DeleteCriticalSection(&lock_);
  InitializeCriticalSection(&lock_);
}

COMWrapper* COMInitSingleton::GetThreadWrapper(DWORD threadId) {
  InterlockedIncrement(&inUse_);
  EnterCriticalSection(&lock_);
  COMWrapper* found = nullptr;
  for (DWORD i = entryCount_; i-- > 0 && !found;) {
    if (entries_[i].threadId == threadId) found = entries_[i].wrapper;
  }
  if (!found) {
    // Grows in steps of 32; when that fails, the old table stays in place and the caller gets the
    // singleton's own stack.
    if (entryCount_ == entryCapacity_) {
      auto* grown = new (std::nothrow) ThreadEntry[entryCapacity_ + kEntryGrowth]();
      if (grown) {
        if (entryCount_) std::memcpy(grown, entries_, entryCount_ * sizeof(ThreadEntry));
        delete[] entries_;
        entries_ = grown;
        entryCapacity_ += kEntryGrowth;
      }
    }
    COMWrapper* wrapper = entryCount_ < entryCapacity_ ? new (std::nothrow) COMWrapper() : nullptr;
    if (wrapper) {
      entries_[entryCount_++] = {threadId, wrapper};
      found = wrapper;
    } else {
      found = this;
    }
  }
  LeaveCriticalSection(&lock_);
  InterlockedDecrement(&inUse_);
  return found;
}

COMInitSingleton& GetCOMInitSingleton() { return g_singleton; }

bool PushInit(COMWrapper* wrapper, HRESULT result) {
  if (!wrapper) return false;
  // Grows while one slot is still free: the first push makes 64 slots, and a push with 63 records
  // held makes 128.
  if (wrapper->count_ + 1 >= wrapper->capacity_) {
    auto* grown = new (std::nothrow) InitRecord[wrapper->capacity_ + kRecordGrowth]();
    if (!grown) return false;
    if (wrapper->count_) std::memcpy(grown, wrapper->records_, wrapper->count_ * sizeof(InitRecord));
    delete[] wrapper->records_;
    wrapper->records_ = grown;
    wrapper->capacity_ += kRecordGrowth;
  }
  wrapper->records_[wrapper->count_++] = {result, GetTickCount(), 0};
  return true;
}

bool PopInit(COMWrapper* wrapper) {
  if (!wrapper || wrapper->count_ == 0) return false;
  InitRecord& top = wrapper->records_[wrapper->count_ - 1];
  // S_FALSE also counts as success and needs its own CoUninitialize, while a failed call must not
  // be balanced.
  if (SUCCEEDED(top.result) && !top.undone) {
    top.undone = 1;
    CoUninitialize();
  }
  // The marker's top bit is set, so the old slot reads as a failure as well as undone.
  top.result = static_cast<HRESULT>(kRemovedMarker);
  top.tick = kRemovedMarker;
  top.undone = 1;
  --wrapper->count_;
  return true;
}

COMWrapper* InitializeComForThread() {
  COMWrapper* wrapper = GetCOMInitSingleton().GetThreadWrapper(GetCurrentThreadId());
  const HRESULT multithreaded = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  PushInit(wrapper, multithreaded);
  // On a thread already in a single-threaded apartment, the stack gets RPC_E_CHANGED_MODE and then
  // the second result on top, so one PopInit undoes the call that could succeed.
  if (multithreaded == RPC_E_CHANGED_MODE) PushInit(wrapper, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  return wrapper;
}
