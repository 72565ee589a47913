#include "config/job_storage.h"

namespace qv::config {

bool IsJobStorageAllowed(const OEMDevMode& dm) {
  bool retention = dm.storageNeedsRetention == 0 || dm.storageNeedsRetention == dm.retentionInstalled;
  bool memory = static_cast<LONG>(dm.storageMinMemory) <= static_cast<LONG>(dm.installedMemory);
  if (!retention || !memory) return false;
  switch (dm.storageRule) {
    case 0:
      return dm.hardDiskInstalled != 0;
    case 2:
      return true;
    case 1: {
      const DWORD* flags = dm.hardDiskInstalled ? dm.storageWithDisk : dm.storageWithoutDisk;
      int set = 0;
      for (int i = 0; i < 4; ++i) set += flags[i] != 0;
      // A device whose only storage flag is the first cannot store jobs.
      return set >= 2 || flags[0] == 0;
    }
    default:
      return false;
  }
}

}  // namespace qv::config
