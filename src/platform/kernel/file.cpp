#include "platform/kernel/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "platform/kernel/device_io.h"
#include "platform/kernel/file_object.h"
#include "platform/kernel/machine_path.h"
#include "platform/text/utf.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace qv::kernel {

namespace {

struct OpenRecord {
  FileIdentity id;
  FileAccess access;
  DWORD shareMode;
};

std::mutex g_shareMutex;
std::vector<OpenRecord>& OpenFiles() {
  static auto* files = new std::vector<OpenRecord>;
  return *files;
}

bool Conflicts(const FileAccess& a, DWORD shareOfB) {
  return (a.read && !(shareOfB & FILE_SHARE_READ)) || ((a.write || a.append) && !(shareOfB & FILE_SHARE_WRITE)) ||
         (a.remove && !(shareOfB & FILE_SHARE_DELETE));
}

}  // namespace

FileAccess AccessOf(DWORD desired) {
  FileAccess a;
  a.read = (desired & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0;
  a.write = (desired & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA)) != 0;
  a.append = !a.write && (desired & FILE_APPEND_DATA) != 0;
  a.remove = (desired & (DELETE | GENERIC_ALL)) != 0;
  return a;
}

bool ClaimShare(const FileIdentity& id, const FileAccess& access, DWORD shareMode) {
  std::lock_guard lock(g_shareMutex);
  for (const auto& open : OpenFiles()) {
    if (!(open.id == id)) continue;
    if (Conflicts(access, open.shareMode) || Conflicts(open.access, shareMode)) return false;
  }
  OpenFiles().push_back({id, access, shareMode});
  return true;
}

bool SharesDelete(const FileIdentity& id) {
  std::lock_guard lock(g_shareMutex);
  for (const auto& open : OpenFiles())
    if (open.id == id && !(open.shareMode & FILE_SHARE_DELETE)) return false;
  return true;
}

FileObject::FileObject(int fd, FileIdentity id, FileAccess access, DWORD shareMode, MachinePath path,
                       bool deleteOnClose)
    : fd_(fd), id_(id), access_(access), shareMode_(shareMode), path_(std::move(path)), deleteOnClose_(deleteOnClose) {}

FileObject::~FileObject() {
  {
    std::lock_guard lock(g_shareMutex);
    auto& files = OpenFiles();
    for (auto it = files.begin(); it != files.end(); ++it) {
      if (it->id == id_ && it->shareMode == shareMode_ && it->access.read == access_.read &&
          it->access.write == access_.write && it->access.append == access_.append &&
          it->access.remove == access_.remove) {
        files.erase(it);
        break;
      }
    }
  }
  if (deleteOnClose_) {
    // Only the file this handle has open: the name may lead elsewhere by now.
    int folder = OpenParentFolder(path_);
    struct stat st {};
    std::string name = LastComponent(path_);
    if (folder >= 0 && fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        FileIdentity{st.st_dev, st.st_ino} == id_)
      unlinkat(folder, name.c_str(), 0);
    if (folder >= 0) close(folder);
  }
  close(fd_);
}

}  // namespace qv::kernel

using qv::kernel::FileObject;

namespace {

HANDLE FailHandle(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

std::shared_ptr<FileObject> FileOf(HANDLE handle) { return qv::kernel::ObjectOf<FileObject>(handle); }

bool Seek(FileObject& f, LONGLONG distance, DWORD method, LONGLONG* position) {
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) return Fail(ERROR_INVALID_PARAMETER);
  off_t base = 0;
  if (whence == SEEK_CUR) base = lseek(f.Fd(), 0, SEEK_CUR);
  if (whence == SEEK_END) {
    struct stat st {};
    if (fstat(f.Fd(), &st) != 0) return Fail(qv::kernel::ErrorFromErrno(errno));
    base = st.st_size;
  }
  if (base + distance < 0) return Fail(ERROR_NEGATIVE_SEEK);
  off_t now = lseek(f.Fd(), base + distance, SEEK_SET);
  if (now < 0) return Fail(qv::kernel::ErrorFromErrno(errno));
  *position = now;
  return true;
}

}  // namespace

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
  if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING)
    return FailHandle(ERROR_INVALID_PARAMETER);
  qv::kernel::FileAccess access = qv::kernel::AccessOf(desiredAccess);
  if (creationDisposition == TRUNCATE_EXISTING && !access.write) return FailHandle(ERROR_INVALID_PARAMETER);
  // The machine's devices answer device paths, except the reserved names ("\\.\NUL").
  if (fileName && qv::kernel::IsDevicePath(qv::text::View(fileName)) &&
      qv::kernel::DeviceNameOf(qv::text::View(fileName).substr(4)) == qv::kernel::DeviceName::kNone)
    return qv::kernel::OpenDevice(qv::text::View(fileName), desiredAccess, shareMode, creationDisposition);
  auto path = qv::kernel::ResolveMachinePath(fileName);
  if (!path) return INVALID_HANDLE_VALUE;
  const bool isDevice = path->device != qv::kernel::DeviceName::kNone;

  int mode = (access.read && (access.write || access.append)) ? O_RDWR
             : (access.write || access.append)                 ? O_WRONLY
                                                               : O_RDONLY;
  if (access.append) mode |= O_APPEND;
  bool existed = false;
  int fd = -1;
  switch (creationDisposition) {
    case CREATE_NEW:
      fd = qv::kernel::OpenMachineFile(*path, mode | O_CREAT | O_EXCL, 0644);
      break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS: {
      bool created = false;
      fd = qv::kernel::OpenOrCreateMachineFile(*path, mode, 0644, &created);
      existed = !created && !isDevice;
      break;
    }
    default:  // OPEN_EXISTING, TRUNCATE_EXISTING
      fd = qv::kernel::OpenMachineFile(*path, mode);
      existed = true;
      break;
  }
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT) return FailHandle(qv::kernel::MissingPathError(*path));
    return FailHandle(qv::kernel::ErrorFromErrno(err));
  }
  struct stat st {};
  fstat(fd, &st);
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    return FailHandle(ERROR_ACCESS_DENIED);  // a folder cannot be opened
  }
  qv::kernel::FileIdentity id{st.st_dev, st.st_ino};
  // Handles of the null device never stand in each other's way.
  if (!isDevice && !qv::kernel::ClaimShare(id, access, shareMode)) {
    if (!existed) {
      if (int folder = qv::kernel::OpenParentFolder(*path); folder >= 0) {
        unlinkat(folder, qv::kernel::LastComponent(*path).c_str(), 0);
        close(folder);
      }
    }
    close(fd);
    return FailHandle(ERROR_SHARING_VIOLATION);
  }
  // Only now that no other handle objects, an existing file loses its contents.
  auto object = std::make_shared<FileObject>(fd, id, access, shareMode, *path,
                                             !isDevice && (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0);
  if (existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING)) {
    if (ftruncate(fd, 0) != 0 && !isDevice) return FailHandle(qv::kernel::ErrorFromErrno(errno));
  }
  HANDLE handle = qv::kernel::AddHandle(std::move(object));
  bool reportExisting = existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
  SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  if (bytesRead) *bytesRead = 0;
  if (overlapped || (!buffer && bytesToRead)) return Fail(ERROR_INVALID_PARAMETER);
  auto f = FileOf(file);
  if (!f) return FALSE;
  if (!f->Access().read) return Fail(ERROR_ACCESS_DENIED);
  auto* out = static_cast<char*>(buffer);
  DWORD done = 0;
  while (done < bytesToRead) {
    ssize_t n = read(f->Fd(), out + done, bytesToRead - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(qv::kernel::ErrorFromErrno(errno));
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (bytesRead) *bytesRead = done;
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped) {
  if (bytesWritten) *bytesWritten = 0;
  if (overlapped || (!buffer && bytesToWrite)) return Fail(ERROR_INVALID_PARAMETER);
  auto f = FileOf(file);
  if (!f) return FALSE;
  if (!f->Access().write && !f->Access().append) return Fail(ERROR_ACCESS_DENIED);
  const auto* in = static_cast<const char*>(buffer);
  DWORD done = 0;
  while (done < bytesToWrite) {
    ssize_t n = write(f->Fd(), in + done, bytesToWrite - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(qv::kernel::ErrorFromErrno(errno));
    done += static_cast<DWORD>(n);
  }
  if (bytesWritten) *bytesWritten = done;
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod) {
  auto f = FileOf(file);
  if (!f) return INVALID_SET_FILE_POINTER;
  // Without a high part the distance is a signed 32-bit value; with one, the two form 64 bits.
  LONGLONG move = distanceHigh ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                                       static_cast<DWORD>(distance))
                               : distance;
  LONGLONG position = 0;
  if (!Seek(*f, move, moveMethod, &position)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) *distanceHigh = static_cast<LONG>(position >> 32);
  SetLastError(ERROR_SUCCESS);  // callers tell a position of 0xFFFFFFFF from failure by this
  return static_cast<DWORD>(position);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD moveMethod) {
  auto f = FileOf(file);
  if (!f) return FALSE;
  LONGLONG position = 0;
  if (!Seek(*f, distance.QuadPart, moveMethod, &position)) return FALSE;
  if (newPosition) newPosition->QuadPart = position;
  return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
  auto f = FileOf(file);
  if (!f) return FALSE;
  if (!f->Access().write) return Fail(ERROR_ACCESS_DENIED);
  off_t at = lseek(f->Fd(), 0, SEEK_CUR);
  if (at < 0 || ftruncate(f->Fd(), at) != 0) return Fail(qv::kernel::ErrorFromErrno(errno));
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
  auto f = FileOf(file);
  if (!f) return FALSE;
  if (!size) return Fail(ERROR_INVALID_PARAMETER);
  struct stat st {};
  if (fstat(f->Fd(), &st) != 0) return Fail(qv::kernel::ErrorFromErrno(errno));
  size->QuadPart = st.st_size;
  return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size.QuadPart >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size.QuadPart);
}

BOOL FlushFileBuffers(HANDLE file) {
  auto f = FileOf(file);
  if (!f) return FALSE;
  if (fsync(f->Fd()) != 0 && errno != EINVAL) return Fail(qv::kernel::ErrorFromErrno(errno));
  return TRUE;
}
