#include "host/document_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/dsc_reader.h"
#include "host/interruption.h"
#include "host/print_job.h"
#include "host/spill_buffer.h"

namespace qv::host {

namespace {
constexpr size_t kReadBytes = 256 * 1024;
// What a pipe keeps of its start: the job-control wrapper's megabyte and a block more.
constexpr size_t kKeptBytes = kJobControlHeaderBytes + kReadBytes;
}  // namespace

namespace {

// The descriptor that "/dev/stdin" or "/dev/fd/N" names, else -1: it is taken as it is, since
// opening it again through /proc needs access to a pipe that another user (cupsd) made.
int NamedDescriptor(const std::string& path) {
  if (path == "/dev/stdin") return STDIN_FILENO;
  constexpr std::string_view kFd = "/dev/fd/";
  if (!path.starts_with(kFd) || path.size() == kFd.size() || path.size() > kFd.size() + 9 ||
      path.find_first_not_of("0123456789", kFd.size()) != std::string::npos) {
    return -1;
  }
  return std::atoi(path.c_str() + kFd.size());
}

}  // namespace

DocumentStream::DocumentStream(const std::string& path) : path_(path), buffer_(kReadBytes) {
  const int named = NamedDescriptor(path);
  fd_ = qv::kernel::UniqueFd(named >= 0 ? ::fcntl(named, F_DUPFD_CLOEXEC, 0) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd_ || ::fstat(fd_.Get(), &st) != 0 || S_ISDIR(st.st_mode)) {
    throw JobError(2, "cannot read the document \"" + path + "\"" + (fd_ ? "" : std::string(": ") + std::strerror(errno)));
  }
  seekable_ = S_ISREG(st.st_mode);
  if (!seekable_) head_ = std::make_unique<ReadBuffer>(kKeptBytes);
  setg(buffer_.data(), buffer_.data(), buffer_.data());
}

DocumentStream::int_type DocumentStream::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const std::uint64_t at = Position();
  // Back in a pipe's kept start: from there up to what was read.
  if (!seekable_ && at < headBytes_) {
    getStart_ = 0;
    setg(head_->data(), head_->data() + at, head_->data() + headBytes_);
    return traits_type::to_int_type(*gptr());
  }
  if (at != next_) return traits_type::eof();
  for (;;) {
    const ssize_t n = seekable_ ? ::pread(fd_.Get(), buffer_.data(), buffer_.size(), static_cast<off_t>(next_))
                                : ::read(fd_.Get(), buffer_.data(), buffer_.size());
    if (n < 0 && errno == EINTR) {
      ThrowIfInterrupted();
      continue;
    }
    if (n <= 0) return traits_type::eof();  // a read error ends the stream short; the reader says so
    if (!seekable_ && next_ < kKeptBytes && headBytes_ == next_) {
      const size_t kept = static_cast<size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(n), kKeptBytes - next_));
      std::memcpy(head_->data() + next_, buffer_.data(), kept);
      headBytes_ += kept;
    }
    getStart_ = next_;
    next_ += static_cast<std::uint64_t>(n);
    setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
    return traits_type::to_int_type(*gptr());
  }
}

DocumentStream::pos_type DocumentStream::seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) {
  if (dir == std::ios_base::cur) return seekpos(static_cast<off_type>(Position()) + offset, which);
  if (dir == std::ios_base::beg) return seekpos(offset, which);
  return pos_type(off_type(-1));  // the end of a pipe is not known
}

DocumentStream::pos_type DocumentStream::seekpos(pos_type position, std::ios_base::openmode) {
  const off_type target = position;
  if (target < 0) return pos_type(off_type(-1));
  const auto at = static_cast<std::uint64_t>(target);
  // Within what is in hand: the get area.
  if (at >= getStart_ && at <= getStart_ + static_cast<std::uint64_t>(egptr() - eback())) {
    setg(eback(), eback() + (at - getStart_), egptr());
    return position;
  }
  if (seekable_ || at == next_ || at < headBytes_) {
    if (seekable_) next_ = at;
    // An empty get area at `at`: the next read fills it from the file, the pipe or its kept start.
    getStart_ = at;
    setg(buffer_.data(), buffer_.data(), buffer_.data());
    return position;
  }
  return pos_type(off_type(-1));
}

void DocumentStream::MakeSeekable() {
  if (seekable_) return;
  if (headBytes_ != next_) {
    throw JobError(1, "the document \"" + path_ + "\" comes through a pipe and was read past its first megabyte "
                      "before the job knew it must read it again");
  }
  qv::kernel::UniqueFd copy = UnnamedTemporaryFile();
  auto writeAll = [&](const char* bytes, size_t count) {
    for (size_t done = 0; done < count;) {
      const ssize_t n = ::write(copy.Get(), bytes + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        throw JobError(1, "cannot copy the document into a temporary file: " + std::string(std::strerror(n < 0 ? errno : ENOSPC)));
      }
      done += static_cast<size_t>(n);
    }
  };
  writeAll(head_->data(), static_cast<size_t>(headBytes_));
  for (;;) {
    const ssize_t n = ::read(fd_.Get(), buffer_.data(), buffer_.size());
    if (n < 0 && errno == EINTR) {
      ThrowIfInterrupted();
      continue;
    }
    if (n < 0) throw JobError(1, "cannot read the document \"" + path_ + "\": " + std::strerror(errno));
    if (n == 0) break;
    writeAll(buffer_.data(), static_cast<size_t>(n));
  }
  fd_ = std::move(copy);
  seekable_ = true;
  head_.reset();
  headBytes_ = 0;
  next_ = getStart_ = 0;
  setg(buffer_.data(), buffer_.data(), buffer_.data());
}

}  // namespace qv::host
