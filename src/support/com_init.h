// Per-thread COM initialisation that undoes exactly the plug-in's own successful
// initialisations, never the host's.
//
// Every CoInitializeEx the plug-in makes is pushed as a record on the calling thread's
// COMWrapper; the matching end pops the latest record and calls CoUninitialize only when that
// call succeeded (S_OK or S_FALSE) and was not undone yet. Each wrapper is used by its own
// thread only; the table of wrappers is shared and guarded by the singleton's lock.
#pragma once

#include "platform/win/sync.h"
#include "platform/win/types.h"

struct InitRecord {
  HRESULT result;
  DWORD tick;  // GetTickCount when the call was made
  BYTE undone;
};
static_assert(offsetof(InitRecord, result) == 0);
static_assert(offsetof(InitRecord, tick) == 4);
static_assert(offsetof(InitRecord, undone) == 8);
static_assert(sizeof(InitRecord) == 12);

// A stack of initialisation records.
class COMWrapper {
 public:
  COMWrapper() = default;
  COMWrapper(const COMWrapper&) = delete;
  COMWrapper& operator=(const COMWrapper&) = delete;
  // Releases the records without undoing them.
  virtual ~COMWrapper();

  DWORD Count() const { return count_; }
  DWORD Capacity() const { return capacity_; }
  const InitRecord* Records() const { return records_; }

 private:
  friend bool PushInit(COMWrapper* wrapper, HRESULT result);
  friend bool PopInit(COMWrapper* wrapper);

  DWORD count_ = 0;
  InitRecord* records_ = nullptr;  // one zero-filled block
  DWORD capacity_ = 0;
};

// The process's table of thread wrappers; its own stack serves threads whose entry could not
// be made.
class COMInitSingleton : public COMWrapper {
 public:
  COMInitSingleton();
  // Destroys every thread's wrapper (last entry first) without undoing their records.
  ~COMInitSingleton() override;
  // Re-creates the lock.
  virtual void ResetLock();

  // The wrapper of a thread, made on the first request; the singleton itself when no entry can
  // be made.
  COMWrapper* GetThreadWrapper(DWORD threadId);

  DWORD EntryCount() const { return entryCount_; }
  DWORD EntryCapacity() const { return entryCapacity_; }

 private:
  struct ThreadEntry {
    DWORD threadId;
    COMWrapper* wrapper;
  };

  LONG inUse_ = 0;
  CRITICAL_SECTION lock_;
  DWORD entryCount_ = 0;
  ThreadEntry* entries_ = nullptr;
  DWORD entryCapacity_ = 0;
};

// The process's instance, made at module start-up and destroyed at unload.
COMInitSingleton& GetCOMInitSingleton();

// Pushes a record of a CoInitializeEx result (with the tick count, not undone). The array grows
// by 64 records when the count + 1 reaches the capacity; false when it cannot.
bool PushInit(COMWrapper* wrapper, HRESULT result);
// Undoes (one CoUninitialize, for a successful record not yet undone) and removes the latest
// record; false when the stack is empty.
bool PopInit(COMWrapper* wrapper);

// The current thread's wrapper after CoInitializeEx multithreaded, and when that answers
// RPC_E_CHANGED_MODE also apartment-threaded, each result pushed. The caller's end calls
// PopInit once on the same wrapper.
COMWrapper* InitializeComForThread();
