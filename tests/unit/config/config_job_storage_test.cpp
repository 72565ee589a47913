#include <gtest/gtest.h>

#include <memory>

#include "config/job_storage.h"

namespace {

struct StorageCase {
  const char* what;
  DWORD rule;
  DWORD disk;
  DWORD withDisk[4];
  DWORD withoutDisk[4];
  DWORD needsRetention;
  DWORD retention;
  DWORD minMemory;
  DWORD memory;
  bool allowed;
};

constexpr StorageCase kCases[] = {
    {"rule 1, disk, only the first flag", 1, 1, {1, 0, 0, 0}, {}, 0, 0, 0, 64, false},
    {"rule 1, disk, only the second flag", 1, 1, {0, 1, 0, 0}, {}, 0, 0, 0, 64, true},
    {"rule 1, disk, no flag", 1, 1, {0, 0, 0, 0}, {1, 0, 0, 0}, 0, 0, 0, 64, true},
    {"rule 1, disk, two flags", 1, 1, {1, 0, 0, 1}, {}, 0, 0, 0, 64, true},
    {"rule 1, no disk: the flags without disk count", 1, 0, {0, 1, 0, 0}, {1, 0, 0, 0}, 0, 0, 0, 64, false},
    {"rule 0 without disk", 0, 0, {1, 1, 1, 1}, {1, 1, 1, 1}, 0, 0, 0, 64, false},
    {"rule 0 with disk", 0, 1, {}, {}, 0, 0, 0, 64, true},
    {"rule 2 without disk", 2, 0, {}, {}, 0, 0, 0, 64, true},
    {"unknown rule", 3, 1, {0, 1, 1, 0}, {}, 0, 0, 0, 64, false},
    {"retention needed, not installed", 2, 1, {}, {}, 1, 0, 0, 64, false},
    {"retention needed, installed", 2, 1, {}, {}, 1, 1, 0, 64, true},
    {"too little memory", 2, 1, {}, {}, 0, 0, 128, 64, false},
    // Memory compares signed: a minimum of -1 (0xFFFFFFFF) is always met.
    {"signed memory", 2, 1, {}, {}, 0, 0, 0xFFFFFFFF, 0, true},
};

TEST(JobStorageTest, FollowsTheRuleOfTheDevice) {
  for (const StorageCase& c : kCases) {
    auto dm = std::make_unique<OEMDevMode>();
    dm->storageRule = c.rule;
    dm->hardDiskInstalled = c.disk;
    for (int i = 0; i < 4; ++i) {
      dm->storageWithDisk[i] = c.withDisk[i];
      dm->storageWithoutDisk[i] = c.withoutDisk[i];
    }
    dm->storageWithDisk[4] = dm->storageWithoutDisk[4] = 1;  // never consulted
    dm->storageNeedsRetention = c.needsRetention;
    dm->retentionInstalled = c.retention;
    dm->storageMinMemory = c.minMemory;
    dm->installedMemory = c.memory;
    EXPECT_EQ(qv::config::IsJobStorageAllowed(*dm), c.allowed) << c.what;
  }
}

}  // namespace
