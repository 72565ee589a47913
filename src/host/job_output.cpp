#include "host/job_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/print_job.h"

namespace qv::host {

namespace {
constexpr size_t kBlockBytes = 1024 * 1024;
}

void JobOutput::Forward() {
  if (!streaming() || held_) return;
  if (!buffer_) buffer_ = std::make_unique<ReadBuffer>(kBlockBytes);
  for (;;) {
    const ssize_t n = ::pread(spool_.Get(), buffer_->data(), buffer_->size(), static_cast<off_t>(sent_));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw JobError(1, std::string("the job's spool file cannot be read back: ") + std::strerror(errno));
    if (n == 0) return;
    destination_(std::string_view(buffer_->data(), static_cast<size_t>(n)));
    sent_ += static_cast<std::uint64_t>(n);
  }
}

void JobOutput::Release() {
  held_ = false;
  Forward();
}

}  // namespace qv::host
