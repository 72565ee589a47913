#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/gdi/engine.h"
#include "platform/gdi/surface_geometry.h"
#include "platform/win/errors.h"
#include "platform/win/last_error.h"

namespace {

struct Surface {
  SURFOBJ so{};
  void* ownBits = nullptr;  // memory the engine allocated, freed with the surface
  FLONG flHooks = 0;
  ULONG locks = 0;
  ~Surface() { std::free(ownBits); }
};

// Live surfaces by handle number. Numbers count up from 1 and are never reused, so a deleted
// or made-up handle finds nothing here and is never dereferenced.
std::mutex g_surfacesMutex;
ULONG_PTR g_lastHandle = 0;
std::unordered_map<ULONG_PTR, std::unique_ptr<Surface>>& Surfaces() {
  static auto* surfaces = new std::unordered_map<ULONG_PTR, std::unique_ptr<Surface>>();
  return *surfaces;
}
// Locked SURFOBJs, to the handle of their surface.
std::unordered_map<const SURFOBJ*, ULONG_PTR>& Locked() {
  static auto* locked = new std::unordered_map<const SURFOBJ*, ULONG_PTR>();
  return *locked;
}

Surface* Find(HANDLE handle) {
  auto it = Surfaces().find(reinterpret_cast<ULONG_PTR>(handle));
  return it == Surfaces().end() ? nullptr : it->second.get();
}

template <typename T>
T Fail(DWORD error, T answer) {
  SetLastError(error);
  return answer;
}

}  // namespace

HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
  const ULONG bits = qv::gdi::BitsPerPixel(iFormat);
  if (bits == 0 || sizl.cx <= 0 || sizl.cy <= 0 || lWidth < 0) return Fail<HBITMAP>(ERROR_INVALID_PARAMETER, nullptr);
  const auto minimum = qv::gdi::LineBytes(sizl.cx, bits);
  const std::uint64_t stride = lWidth == 0 ? qv::gdi::DwordLineBytes(sizl.cx, bits) : static_cast<std::uint64_t>(lWidth);
  const std::uint64_t total = stride * static_cast<std::uint64_t>(sizl.cy);
  if (stride < minimum || total > 0x7FFFFFFFu) return Fail<HBITMAP>(ERROR_INVALID_PARAMETER, nullptr);

  auto surface = std::unique_ptr<Surface>(new (std::nothrow) Surface);
  if (!surface) return Fail<HBITMAP>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  BYTE* memory = static_cast<BYTE*>(pvBits);
  if (memory == nullptr) {
    surface->ownBits = std::calloc(static_cast<std::size_t>(total), 1);
    if (surface->ownBits == nullptr) return Fail<HBITMAP>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    memory = static_cast<BYTE*>(surface->ownBits);
  }
  SURFOBJ& so = surface->so;
  so.sizlBitmap = sizl;
  so.cjBits = static_cast<ULONG>(total);
  so.pvBits = memory;
  const bool topDown = (fl & BMF_TOPDOWN) != 0;
  so.pvScan0 = topDown ? memory : memory + (total - stride);
  so.lDelta = topDown ? static_cast<LONG>(stride) : -static_cast<LONG>(stride);
  so.iBitmapFormat = iFormat;
  so.iType = STYPE_BITMAP;
  so.fjBitmap = static_cast<USHORT>(fl & BMF_TOPDOWN);

  std::lock_guard lock(g_surfacesMutex);
  const ULONG_PTR number = ++g_lastHandle;
  so.hsurf = reinterpret_cast<HSURF>(number);
  so.iUniq = static_cast<ULONG>(number);
  try {
    Surfaces().emplace(number, std::move(surface));
  } catch (const std::bad_alloc&) {
    return Fail<HBITMAP>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  }
  return reinterpret_cast<HBITMAP>(number);
}

BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
  std::lock_guard lock(g_surfacesMutex);
  Surface* surface = Find(hsurf);
  if (surface == nullptr) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
  surface->so.hdev = hdev;
  surface->flHooks = flHooks;
  return TRUE;
}

SURFOBJ* EngLockSurface(HSURF hsurf) {
  std::lock_guard lock(g_surfacesMutex);
  Surface* surface = Find(hsurf);
  if (surface == nullptr) return Fail<SURFOBJ*>(ERROR_INVALID_HANDLE, nullptr);
  try {
    Locked()[&surface->so] = reinterpret_cast<ULONG_PTR>(hsurf);
  } catch (const std::bad_alloc&) {
    return Fail<SURFOBJ*>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  }
  ++surface->locks;
  return &surface->so;
}

void EngUnlockSurface(SURFOBJ* pso) {
  std::lock_guard lock(g_surfacesMutex);
  auto it = Locked().find(pso);
  if (it == Locked().end()) return;
  Surface* surface = Find(reinterpret_cast<HANDLE>(it->second));
  if (surface != nullptr && surface->locks > 0 && --surface->locks > 0) return;
  Locked().erase(it);
}

BOOL EngDeleteSurface(HSURF hsurf) {
  std::unique_ptr<Surface> released;  // freed after the lock is dropped
  std::lock_guard lock(g_surfacesMutex);
  auto it = Surfaces().find(reinterpret_cast<ULONG_PTR>(hsurf));
  if (it == Surfaces().end()) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
  if (it->second->locks > 0) return Fail<BOOL>(ERROR_BUSY, FALSE);
  released = std::move(it->second);
  Surfaces().erase(it);
  return TRUE;
}

namespace qv::gdi {

std::size_t LiveSurfaceCount() {
  std::lock_guard lock(g_surfacesMutex);
  return Surfaces().size();
}

}  // namespace qv::gdi
