/*
 * Allocates, measures and frees length-prefixed strings on the malloc heap. The allocating
 * functions all end in Allocate, which returns a pointer 8 bytes into its block; freeing and
 * measuring step back from that pointer to the block's start or its length.
 */
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/com/oleauto.h"
#include "platform/text/utf.h"

namespace {

// Layout in memory: 4 bytes unused (so the text is 8-byte aligned), the byte length, the text,
// a zero unit.
constexpr std::size_t kHeader = 2 * sizeof(DWORD);

BSTR Allocate(const void* data, UINT bytes) {
  if (bytes > std::numeric_limits<UINT>::max() - kHeader - sizeof(OLECHAR)) return nullptr;
  // Three units of text take 8 + 6 + 2 + 1 = 17 bytes.
  auto* block = static_cast<BYTE*>(std::malloc(kHeader + bytes + sizeof(OLECHAR) + 1));
  if (!block) return nullptr;
  DWORD length = bytes;
  std::memset(block, 0, sizeof(DWORD));
  // The length fills bytes 4 to 7, directly before the text, where SysStringByteLen reads it.
  std::memcpy(block + sizeof(DWORD), &length, sizeof length);
  BYTE* text = block + kHeader;
  if (data)
    std::memcpy(text, data, bytes);
  else
    std::memset(text, 0, bytes);
  // A zero unit after the text; with an odd byte length the extra byte keeps it whole.
  std::memset(text + bytes, 0, sizeof(OLECHAR) + 1);
  return reinterpret_cast<BSTR>(text);
}

BYTE* BlockOf(BSTR s) { return reinterpret_cast<BYTE*>(s) - kHeader; }

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  std::size_t units = qv::text::Length(psz);
  if (units > std::numeric_limits<UINT>::max() / sizeof(OLECHAR)) return nullptr;
  return Allocate(psz, static_cast<UINT>(units * sizeof(OLECHAR)));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  // Tested before the cast to UINT, which would otherwise wrap: 0x80000000 units would become 0
  // bytes.
  if (ui > std::numeric_limits<UINT>::max() / sizeof(OLECHAR)) return nullptr;
  return Allocate(strIn, static_cast<UINT>(ui * sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) { return Allocate(psz, len); }

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (!pbstr) return FALSE;
  // SysAllocString answers null for a null text, which the next line would take for a failed
  // allocation, so a literal stands in.
  BSTR fresh = SysAllocString(psz ? psz : u"");
  if (!fresh) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
  if (!pbstr) return FALSE;
  // The copy is made before the old string is freed, so psz may point into *pbstr, and a failure
  // leaves *pbstr as it was.
  BSTR fresh = SysAllocStringLen(psz, len);
  if (!fresh) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

void SysFreeString(BSTR bstrString) {
  if (bstrString) std::free(BlockOf(bstrString));
}

UINT SysStringByteLen(BSTR bstr) {
  if (!bstr) return 0;
  DWORD length = 0;
  std::memcpy(&length, reinterpret_cast<BYTE*>(bstr) - sizeof(DWORD), sizeof length);
  return length;
}

// An odd byte length rounds down: 5 bytes are 2 units.
UINT SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / sizeof(OLECHAR); }
