// One tracked block for the length of one operation: obtains the memory for a block from the
// mode's source and places its header, or finds and returns the memory of an existing block.
#pragma once

#include "platform/win/types.h"
#include "support/block_header.h"
#include "support/tracking_settings.h"

namespace qv::support {

// Called on the first failure of a way of obtaining or returning memory (the tracker dumps
// its active allocations then).
using FirstFailureHook = void (*)();

class QVMemBlock {
 public:
  QVMemBlock(TrackingMode mode, FirstFailureHook onFirstFailure, BlockHeader* header = nullptr)
      : mode_(mode), onFirstFailure_(onFirstFailure), header_(header) {}
  QVMemBlock(const QVMemBlock&) = delete;
  QVMemBlock& operator=(const QVMemBlock&) = delete;

  virtual DWORD Id() const { return header_ ? header_->id : 0; }
  virtual SIZE_T Size() const { return header_ ? header_->size : 0; }
  // Obtains a block of size bytes and fills its header (signature, size, caller, placement,
  // guards; id and kind are the tracker's). The address handed out, or null.
  virtual BYTE* Allocate(SIZE_T size, const void* caller, HANDLE heap);
  // Obtains the memory and places the header in it; false when it cannot be had.
  virtual bool AllocateRaw(SIZE_T size, HANDLE heap);
  virtual void ReleaseRuntimeHeap(void* address);
  // Returns the current block's memory to its source; false when the source refused it.
  virtual bool Release();
  virtual BYTE* Address() const { return header_ ? header_->address : nullptr; }
  // The header in front of an address handed out, or null when the bytes there are not one.
  // Read only for addresses the tracker knows to be live.
  virtual BlockHeader* HeaderOf(void* address) const;
  virtual BlockHeader* Header() const { return header_; }
  virtual ~QVMemBlock() = default;

 protected:
  bool Guarded() const;
  // Takes memory from a heap: the process heap (zero-filled) in modes 1 and 3, the C runtime
  // heap in mode 4 and as the fallback of mode 2.
  bool AllocateFromHeap(SIZE_T size, HANDLE heap, bool guarded, DWORD source);

  TrackingMode mode_;
  FirstFailureHook onFirstFailure_;
  BlockHeader* header_;
};

// Mode 2: each block on pages of its own between two inaccessible pages, its trailing guard
// ending at the following inaccessible page so that a write past it faults at once.
class QVMemBlockVirtualAlloc : public QVMemBlock {
 public:
  using QVMemBlock::QVMemBlock;
  bool AllocateRaw(SIZE_T size, HANDLE heap) override;
};

}  // namespace qv::support
