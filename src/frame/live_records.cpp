#include "frame/live_records.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "hooks/document_hooks.h"

namespace qv::frame {
namespace {

// Made at the first EnablePDEV, after the memory tracker (which the module's first allocation
// starts), so it goes before the tracker's final report at unload and its releases are counted.
class LiveRecords {
 public:
  // The records go with the module, freed as DisablePDEV frees them: no core driver can call
  // the code that would use them any more.
  ~LiveRecords() {
    std::lock_guard lock(mutex_);
    for (OEMPDev* pdev : records_) {
      qv::hooks::ReleaseDocumentState(*pdev);
      delete[] reinterpret_cast<BYTE*>(pdev);
    }
    records_.clear();
  }

  void Add(OEMPDev* pdev) {
    std::lock_guard lock(mutex_);
    records_.push_back(pdev);
  }

  void Remove(OEMPDev* pdev) noexcept {
    std::lock_guard lock(mutex_);
    records_.erase(std::remove(records_.begin(), records_.end(), pdev), records_.end());
  }

 private:
  std::mutex mutex_;
  std::vector<OEMPDev*> records_;
};

LiveRecords& Records() {
  static LiveRecords records;
  return records;
}

}  // namespace

void AddLiveRecord(OEMPDev* pdev) { Records().Add(pdev); }

void RemoveLiveRecord(OEMPDev* pdev) noexcept { Records().Remove(pdev); }

}  // namespace qv::frame
