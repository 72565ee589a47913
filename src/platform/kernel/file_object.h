// The kernel object behind a file handle, and the share-mode bookkeeping of the open files of
// this process (internal to the platform layer).
#pragma once

#include <sys/types.h>

#include "platform/kernel/handles.h"
#include "platform/kernel/machine_path.h"

namespace qv::kernel {

// What an open handle may do, reduced from the access mask.
struct FileAccess {
  bool read = false;
  bool write = false;
  bool append = false;  // FILE_APPEND_DATA without FILE_WRITE_DATA
  bool remove = false;  // DELETE
};
FileAccess AccessOf(DWORD desiredAccess);

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

class FileObject : public KernelObject {
 public:
  FileObject(int fd, FileIdentity id, FileAccess access, DWORD shareMode, MachinePath path, bool deleteOnClose);
  ~FileObject() override;
  int Fd() const { return fd_; }
  const FileAccess& Access() const { return access_; }

 private:
  int fd_;
  FileIdentity id_;
  FileAccess access_;
  DWORD shareMode_;
  MachinePath path_;
  bool deleteOnClose_;
};

// Whether a new open with this access and share mode agrees with the handles already open on
// the file; when it does, the open is recorded (FileObject's destructor forgets it).
bool ClaimShare(const FileIdentity& id, const FileAccess& access, DWORD shareMode);
// Whether every handle open on the file lets others delete it.
bool SharesDelete(const FileIdentity& id);

}  // namespace qv::kernel
