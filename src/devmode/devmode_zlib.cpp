#include "devmode/devmode_zlib.h"

#include <libdeflate.h>

#include <cstring>
#include <new>

#include "devmode/record_bytes.h"
#include "platform/ddk/devmode.h"

namespace {

// The fast level covers every realistic record (texts and mostly zeros); a record that it cannot
// fit into the stream area gets a second chance at the strongest level before it is refused, so
// nothing that the zlib default level would store is lost.
constexpr int kFastLevel = 6;
constexpr int kStrongLevel = 12;

// Compressor and decompressor state is reused by every call on the thread (it is only scratch).
struct DeflateState {
  libdeflate_compressor* fast = nullptr;
  libdeflate_compressor* strong = nullptr;
  libdeflate_decompressor* inflater = nullptr;
  ~DeflateState() {
    if (fast) libdeflate_free_compressor(fast);
    if (strong) libdeflate_free_compressor(strong);
    if (inflater) libdeflate_free_decompressor(inflater);
  }
};
thread_local DeflateState t_state;

libdeflate_compressor* Compressor(int level) {
  auto*& slot = level == kFastLevel ? t_state.fast : t_state.strong;
  if (!slot) slot = libdeflate_alloc_compressor(level);
  return slot;
}

libdeflate_decompressor* Inflater() {
  if (!t_state.inflater) t_state.inflater = libdeflate_alloc_decompressor();
  return t_state.inflater;
}

std::unique_ptr<BYTE[]> ZeroFilled(std::size_t size) { return std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[size]()); }

}  // namespace

BYTE* DevModeZLIB::Compress(void* record) {
  if (!record) return nullptr;
  auto* bytes = static_cast<BYTE*>(record);
  const DWORD signature = qv::devmode::ReadDword(bytes, offsetof(OEM_DMEXTRAHEADER, dwSignature));
  if (signature == kOEMDevModeStoredSignature) return bytes;
  if (signature != kOEMDevModeSignature) return nullptr;

  stored_.reset();
  auto out = ZeroFilled(kOEMDevModeStoredSize);
  if (!out) return nullptr;
  std::size_t written = 0;
  for (int level : {kFastLevel, kStrongLevel}) {
    libdeflate_compressor* c = Compressor(level);
    if (!c) return nullptr;
    written = libdeflate_zlib_compress(c, bytes, kOEMDevModeSize, out.get() + kStoredStreamOffset, kStoredStreamLimit);
    if (written != 0) break;
  }
  if (written == 0) return nullptr;  // the stored form holds at most 5084 bytes of stream
  // A failed attempt may have left bytes behind; the stored form is zero after the stream.
  std::memset(out.get() + kStoredStreamOffset + written, 0, kStoredStreamLimit - written);
  qv::devmode::WriteDword(out.get(), offsetof(OEM_DMEXTRAHEADER, dwSize), kOEMDevModeStoredSize);
  qv::devmode::WriteDword(out.get(), offsetof(OEM_DMEXTRAHEADER, dwSignature), kOEMDevModeStoredSignature);
  qv::devmode::WriteDword(out.get(), offsetof(OEM_DMEXTRAHEADER, dwVersion),
                          qv::devmode::ReadDword(bytes, offsetof(OEM_DMEXTRAHEADER, dwVersion)));
  stored_ = std::move(out);
  return stored_.get();
}

BYTE* DevModeZLIB::Expand(void* stored, BOOL* ok, DWORD* size) {
  if (ok) *ok = FALSE;
  if (!stored) return nullptr;
  auto* bytes = static_cast<BYTE*>(stored);
  const DWORD signature = qv::devmode::ReadDword(bytes, offsetof(OEM_DMEXTRAHEADER, dwSignature));
  if (signature == kOEMDevModeSignature) {
    if (ok) *ok = TRUE;
    return bytes;
  }
  if (signature != kOEMDevModeStoredSignature) return nullptr;

  expanded_.reset();
  libdeflate_decompressor* inflater = Inflater();
  if (!inflater) return nullptr;
  // One inflate into the probe buffer gives both the length and the data; the record is then
  // copied into a buffer of exactly that length.
  BYTE probe[kExpandProbeLimit];
  std::size_t consumed = 0;
  std::size_t length = 0;
  if (libdeflate_zlib_decompress_ex(inflater, bytes + kStoredStreamOffset, kStoredStreamLimit, probe, sizeof probe,
                                    &consumed, &length) != LIBDEFLATE_SUCCESS) {
    return nullptr;
  }
  // The header is read and the signature written by every caller, so a shorter record is no
  // device mode.
  if (length < sizeof(OEM_DMEXTRAHEADER)) return nullptr;
  auto out = ZeroFilled(length);
  if (!out) return nullptr;
  std::memcpy(out.get(), probe, length);
  qv::devmode::WriteDword(out.get(), offsetof(OEM_DMEXTRAHEADER, dwSignature), kOEMDevModeSignature);
  expanded_ = std::move(out);
  if (size) *size = static_cast<DWORD>(length);
  if (ok) *ok = TRUE;
  return expanded_.get();
}

OEMDevMode* DevModeZLIB::CreateExpanded() {
  expanded_.reset();
  expanded_ = ZeroFilled(kOEMDevModeSize);
  return reinterpret_cast<OEMDevMode*>(expanded_.get());
}
