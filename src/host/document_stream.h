// A document's bytes as the DSC reader takes them, from a file or from a pipe (Ghostscript's
// output, a filter's standard input). A file is read where the reader asks. A pipe is read
// once, in order; its first megabyte is kept, so that the reader can look for a job-control
// wrapper and go back to the PostScript's start. A job that must read its document again by
// offsets first has the rest of a pipe copied into an unnamed temporary file (MakeSeekable).
#pragma once

#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>

#include "host/dsc_input.h"
#include "platform/kernel/confined_open.h"

namespace qv::host {

class DocumentStream : public std::streambuf {
 public:
  // Throws JobError (exit 2) when the document cannot be opened.
  explicit DocumentStream(const std::string& path);
  bool seekable() const { return seekable_; }
  // The document as a file that can be read in any order: a pipe is copied, from its start, into
  // an unnamed temporary file. Throws JobError when the pipe was read past its kept first
  // megabyte or the copy cannot be written.
  void MakeSeekable();

 protected:
  int_type underflow() override;
  pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

 private:
  std::uint64_t Position() const { return getStart_ + static_cast<std::uint64_t>(gptr() - eback()); }

  std::string path_;
  qv::kernel::UniqueFd fd_;
  bool seekable_ = false;
  ReadBuffer buffer_;
  std::unique_ptr<ReadBuffer> head_;  // a pipe's first bytes
  std::uint64_t headBytes_ = 0;   // how many of them were read
  std::uint64_t next_ = 0;        // the offset of the next byte to read from the file or pipe
  std::uint64_t getStart_ = 0;    // the offset of eback()
};

}  // namespace qv::host
