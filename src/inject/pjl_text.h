// Small pieces that the PJL header's writers share: bounded views of the device state's texts,
// a filtered copy of outside text, conversion to the ANSI code page, whole-line appends and the
// spooler's job record held for one call.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "config/block.h"
#include "inject/fragment.h"
#include "platform/ddk/spooler_records.h"
#include "platform/win/types.h"

namespace qv::inject {

// The text of a buffer of `units` units: up to its terminator or the buffer's end.
std::u16string_view BoundedText(const WCHAR* text, size_t units);

// A copy of the text filtered by FilterPJLText for the encoding index (iPJLEncoding), still in
// UTF-16; the second answer says whether anything was replaced.
std::u16string FilteredPjlText(std::u16string_view text, DWORD encodingIndex, bool* replaced = nullptr);

// The text in the machine's ANSI code page; nullopt when it does not convert.
std::optional<std::string> AnsiOf(std::u16string_view text);

// Appends the pieces as one line: all of them or none.
template <size_t Size>
bool AppendWhole(Fragment<Size>& line, std::initializer_list<std::string_view> pieces) {
  const size_t mark = line.Mark();
  for (const std::string_view piece : pieces) {
    if (!line.Append(piece)) {
      line.Rollback(mark);
      return false;
    }
  }
  return true;
}

// The spooler's job record (GetJobInfo2), freed when it goes.
class JobRecord {
 public:
  JobRecord(HANDLE printer, DWORD jobId);
  ~JobRecord() { qv::config::FreeBlock(record_); }
  JobRecord(const JobRecord&) = delete;
  JobRecord& operator=(const JobRecord&) = delete;
  explicit operator bool() const { return record_ != nullptr; }
  const JOB_INFO_2W* operator->() const { return record_; }

 private:
  JOB_INFO_2W* record_ = nullptr;
};

}  // namespace qv::inject
