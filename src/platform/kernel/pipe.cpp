#include "platform/kernel/pipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/kernel/file.h"
#include "platform/kernel/file_object.h"
#include "platform/kernel/handles.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace {

// One end as a file object, so that the file calls serve it; both ends share every mode.
std::shared_ptr<qv::kernel::FileObject> PipeEnd(int fd, bool reads) {
  struct stat st {};
  fstat(fd, &st);
  qv::kernel::FileIdentity id{st.st_dev, st.st_ino};
  qv::kernel::FileAccess access;
  (reads ? access.read : access.write) = true;
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  qv::kernel::ClaimShare(id, access, kShareAll);  // so that the object's end forgets it again
  return std::make_shared<qv::kernel::FileObject>(fd, id, access, kShareAll, qv::kernel::MachinePath{}, false);
}

}  // namespace

BOOL CreatePipe(PHANDLE readPipe, PHANDLE writePipe, LPSECURITY_ATTRIBUTES attributes, DWORD /*size*/) {
  if (!readPipe || !writePipe) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Close-on-exec: a child gets an end only as one of its standard handles (CreateProcessW).
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    SetLastError(errno == EMFILE || errno == ENFILE ? ERROR_TOO_MANY_OPEN_FILES : ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  const DWORD flags = attributes && attributes->bInheritHandle ? HANDLE_FLAG_INHERIT : 0;
  *readPipe = qv::kernel::AddHandle(PipeEnd(fds[0], true), flags);
  *writePipe = qv::kernel::AddHandle(PipeEnd(fds[1], false), flags);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
