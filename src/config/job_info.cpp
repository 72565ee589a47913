#include "config/job_info.h"

#include <cstring>

#include "config/block.h"
#include "device/user_name.h"
#include "platform/spooler/spooler.h"
#include "platform/text/utf.h"
#include "platform/text/wide.h"

namespace qv::config {
namespace {

// Every pointer of the record that may point into its block.
template <typename F>
void ForEachPointer(JOB_INFO_2W* job, F&& f) {
  f(reinterpret_cast<void*&>(job->pPrinterName));
  f(reinterpret_cast<void*&>(job->pMachineName));
  f(reinterpret_cast<void*&>(job->pUserName));
  f(reinterpret_cast<void*&>(job->pDocument));
  f(reinterpret_cast<void*&>(job->pNotifyName));
  f(reinterpret_cast<void*&>(job->pDatatype));
  f(reinterpret_cast<void*&>(job->pPrintProcessor));
  f(reinterpret_cast<void*&>(job->pParameters));
  f(reinterpret_cast<void*&>(job->pDriverName));
  f(reinterpret_cast<void*&>(job->pDevMode));
  f(reinterpret_cast<void*&>(job->pStatus));
  f(reinterpret_cast<void*&>(job->pSecurityDescriptor));
}

// Units of a text inside the block up to its terminator or the block's end.
std::size_t BoundedLength(const WCHAR* text, const BYTE* blockEnd) {
  std::size_t n = 0;
  while (reinterpret_cast<const BYTE*>(text + n + 1) <= blockEnd && text[n]) ++n;
  return n;
}

bool Inside(const void* p, const BYTE* start, std::size_t size) {
  auto* b = static_cast<const BYTE*>(p);
  return p && b >= start && b < start + size;
}

}  // namespace

void ReplaceJobString(const WCHAR* text, int which, JOB_INFO_2W** block, DWORD* blockSize) {
  if (!block || !*block || !blockSize || !text || !*text || (which != kJobUserName && which != kJobMachineName)) return;
  JOB_INFO_2W* job = *block;
  auto* start = reinterpret_cast<BYTE*>(job);
  std::size_t size = *blockSize;
  LPWSTR& chosen = which == kJobUserName ? job->pUserName : job->pMachineName;
  std::size_t length = qv::text::Length(text);
  if (Inside(chosen, start, size) && BoundedLength(chosen, start + size) > length) {
    std::memcpy(chosen, text, (length + 1) * 2);
    return;
  }
  // The new text starts on an even offset, so that it is read as UTF-16 where it lies.
  std::size_t at = (size + 1) & ~std::size_t{1};
  std::size_t grownSize = at + 2 * length + 2;
  if (grownSize > kMaxBlockBytes) return;
  BYTE* grown = AllocateBlock(grownSize);
  if (!grown) return;
  std::memcpy(grown, start, size);
  std::memcpy(grown + at, text, (length + 1) * 2);
  auto* moved = reinterpret_cast<JOB_INFO_2W*>(grown);
  // Every pointer into the old block (texts, and the device mode) follows it into the new one.
  ForEachPointer(moved, [&](void*& p) {
    if (Inside(p, start, size)) p = grown + (static_cast<BYTE*>(p) - start);
  });
  (which == kJobUserName ? moved->pUserName : moved->pMachineName) = reinterpret_cast<LPWSTR>(grown + at);
  FreeBlock(start);
  *block = moved;
  *blockSize = static_cast<DWORD>(grownSize);
}

BOOL GetJobInfo2(HANDLE printer, DWORD jobId, JOB_INFO_2W** block, DWORD* blockSize) {
  if (blockSize) *blockSize = 0;
  if (!block) return FALSE;
  *block = nullptr;
  DWORD needed = 0;
  // A size query that succeeds hands out no record; callers must not take that for one.
  if (GetJobW(printer, jobId, 2, nullptr, 0, &needed)) return FALSE;
  if (needed == 0) return FALSE;
  BYTE* bytes = AllocateBlock(needed);
  if (!bytes) return FALSE;
  DWORD again = 0;
  BOOL result = GetJobW(printer, jobId, 2, bytes, needed, &again);
  if (!result) {
    FreeBlock(bytes);
    return result;
  }
  *block = reinterpret_cast<JOB_INFO_2W*>(bytes);
  DWORD size = needed;
  std::u16string networkUser;
  if (qv::device::ReadStoredNetworkUserName(networkUser) &&
      networkUser != qv::text::View((*block)->pUserName))
    ReplaceJobString(networkUser.c_str(), kJobUserName, block, &size);
  if (blockSize) *blockSize = size;
  return result;
}

BOOL GetJobInfo2WithHost(HANDLE printer, DWORD jobId, JOB_INFO_2W** block) {
  DWORD size = 0;
  BOOL result = GetJobInfo2(printer, jobId, block, &size);
  if (result && (*block)->pMachineName && (*block)->pMachineName[0]) {
    std::u16string host;
    if (ResolveHostName((*block)->pMachineName, host)) ReplaceJobString(host.c_str(), kJobMachineName, block, &size);
  }
  return result;
}

bool SetJobInfo2(HANDLE printer, DWORD jobId, JOB_INFO_2W* block) {
  if (!printer || !block) return false;
  block->Position = JOB_POSITION_UNSPECIFIED;
  return SetJobW(printer, jobId, 2, reinterpret_cast<BYTE*>(block), 0);
}

bool IsRawJob(HANDLE printer, DWORD jobId) {
  JOB_INFO_2W* job = nullptr;
  if (!GetJobInfo2(printer, jobId, &job, nullptr)) return false;
  const WCHAR* type = job->pDatatype;
  bool raw = type && (qv::text::Contains(type, u"RAW") || lstrcmpiW(type, u"TEXT") == 0);
  FreeBlock(job);
  return raw;
}

}  // namespace qv::config
