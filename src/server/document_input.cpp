#include "server/document_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "host/interruption.h"

namespace qv::server {

namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr std::string_view kUel = "\x1b%-12345X";
constexpr std::string_view kEof = "%%EOF";

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("cannot write the document's copy: ") + std::strerror(errno));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Where the PostScript starts in the head of the input: 0 unless the input opens with a UEL,
// then the first "%!" at the start of a line; npos while it has not been seen yet.
std::size_t PostScriptStart(std::string_view head) {
  if (head.size() < kUel.size()) return kUel.substr(0, head.size()) == head ? std::string_view::npos : 0;
  if (head.substr(0, kUel.size()) != kUel) return 0;
  for (std::size_t at = head.find("%!"); at != std::string_view::npos; at = head.find("%!", at + 1)) {
    if (at > 0 && (head[at - 1] == '\n' || head[at - 1] == '\r' || head[at - 1] == 'X')) return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::uint64_t CopyDocument(int in, int out) {
  std::vector<char> block(kBlock);
  std::string head;  // the input until the PostScript's start is known
  bool started = false;
  std::uint64_t written = 0;
  // The end of the PostScript: the first UEL after the last "%%EOF" (a trailing wrapper); the
  // last few bytes of each block are searched again with the next, so no mark is missed where
  // two blocks meet.
  std::uint64_t lastEof = 0, cut = UINT64_MAX;
  bool sawEof = false;
  std::string tail;  // the written bytes' last few, to find marks across blocks
  auto scan = [&](std::string_view bytes) {  // before `written` counts the bytes
    const std::uint64_t base = written - tail.size();
    std::string joined = tail;
    joined.append(bytes);
    for (std::size_t at = joined.find(kEof); at != std::string::npos; at = joined.find(kEof, at + 1)) {
      if (!sawEof || base + at > lastEof) {
        lastEof = base + at, sawEof = true;
        cut = UINT64_MAX;
      }
    }
    if (sawEof) {
      for (std::size_t at = joined.find(kUel); at != std::string::npos; at = joined.find(kUel, at + 1)) {
        if (base + at > lastEof && cut == UINT64_MAX) cut = base + at;
      }
    }
    const std::size_t keep = kUel.size();
    tail = joined.size() > keep ? joined.substr(joined.size() - keep) : joined;
  };
  auto emit = [&](std::string_view bytes) {
    if (bytes.empty()) return;
    WriteAll(out, bytes.data(), bytes.size());
    scan(bytes);
    written += bytes.size();
  };
  for (;;) {
    const ssize_t n = ::read(in, block.data(), block.size());
    if (n < 0 && errno == EINTR) {
      qv::host::ThrowIfInterrupted();  // a cancelled job stops waiting for the rest
      continue;
    }
    if (n < 0) throw std::runtime_error(std::string("cannot read the document: ") + std::strerror(errno));
    if (n == 0) break;
    const std::string_view bytes(block.data(), static_cast<std::size_t>(n));
    if (started) {
      emit(bytes);
      continue;
    }
    head.append(bytes);
    const std::size_t start = PostScriptStart(head);
    if (start == std::string_view::npos) {
      if (head.size() > 1024 * 1024) throw std::runtime_error("the document's job-control header has no end");
      continue;
    }
    started = true;
    emit(std::string_view(head).substr(start));
    head.clear();
  }
  if (!started) emit(head);  // no PostScript at all: the host reports what is wrong with it
  if (cut != UINT64_MAX) {
    if (::ftruncate(out, static_cast<off_t>(cut)) != 0) throw std::runtime_error("cannot cut the document's copy");
    written = cut;
  }
  return written;
}

}  // namespace qv::server
