// The graphics engine's surface services that a printer driver calls: bitmaps it makes, locks,
// associates with a device, stretches and deletes.
//
// Surfaces live in a table of live handles, like the registry's keys: an HSURF/HBITMAP that was
// never made or was deleted answers failure (last error ERROR_INVALID_HANDLE) and is never read.
// Handles are numbers that are never reused within a process, so a stale handle cannot name a
// newer surface. A locked SURFOBJ stays where it is until the surface is deleted; a surface
// cannot be deleted while it is locked, so a SURFOBJ handed out by EngLockSurface stays valid
// until its EngUnlockSurface.
#pragma once

#include "platform/gdi/engine_objects.h"
#include "platform/gdi/types.h"
#include "platform/win/types.h"

// A bitmap of sizl pixels in format iFormat (BMF_1BPP ... BMF_32BPP). lWidth is the distance
// in bytes between the starts of two lines; 0 asks for the smallest whole-DWORD width. pvBits,
// when given, is the caller's memory (lWidth x height bytes at least), which stays the
// caller's; otherwise the engine allocates zeroed memory that the surface owns. Without
// BMF_TOPDOWN in fl the lines are stored bottom-up. Null (ERROR_INVALID_PARAMETER) for an
// empty or negative size, an unknown format, a line width too small for a line, or more than
// 2^31 bytes; null (ERROR_NOT_ENOUGH_MEMORY) when the memory cannot be had.
QV_PLATFORM_API HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits);

// Associates the surface with the device hdev (stored in its SURFOBJ.hdev); flHooks names the
// drawing calls the device hooks for it and is kept. FALSE for an unknown surface.
QV_PLATFORM_API BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);

// The surface's SURFOBJ, locked until EngUnlockSurface (locks count); null for an unknown
// surface.
QV_PLATFORM_API SURFOBJ* EngLockSurface(HSURF hsurf);
// Gives back one lock of a SURFOBJ from EngLockSurface; anything else is ignored.
QV_PLATFORM_API void EngUnlockSurface(SURFOBJ* pso);

// Deletes the surface and, when the engine allocated it, its memory. FALSE for an unknown
// surface and for one that is still locked (it stays as it was).
QV_PLATFORM_API BOOL EngDeleteSurface(HSURF hsurf);

// Copies prclSrc of the source into prclDest of the destination, scaled to fit. Both surfaces
// are bitmaps of one format of whole bytes per pixel (8, 16, 24 or 32 bits); no colour
// translation is made, so pxlo must be null or trivial. The source rectangle must lie inside
// the source (right > left, bottom > top); a destination rectangle whose right is left of its
// left (or bottom above its top) is drawn mirrored. The destination is clipped to its surface
// and to pco (DC_TRIVIAL or DC_RECT). No mask (psoMask null); pca and pptlHTOrg are not used.
//
// iMode: COLORONCOLOR takes for each destination pixel the one source pixel under its centre
// (whole pixels, nothing blended); HALFTONE averages the source pixels a destination pixel
// covers, channel by channel; BLACKONWHITE and WHITEONBLACK combine them with AND and OR, so
// a shrink keeps dark (or light) detail. Enlarging repeats whole pixels in every mode.
// FALSE (last error ERROR_INVALID_PARAMETER) for anything it cannot do; the destination is
// then untouched.
QV_PLATFORM_API BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                   XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                                   RECTL* prclSrc, POINTL* pptlMask, ULONG iMode);

namespace qv::gdi {

// Surfaces alive in the process (for tests that check nothing is left behind).
QV_PLATFORM_API std::size_t LiveSurfaceCount();

}  // namespace qv::gdi
