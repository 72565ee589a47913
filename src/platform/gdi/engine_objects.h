// Records and numbers of the graphics engine beyond the basic ones of platform/gdi/types.h: the
// bitmap formats and flags, stretching modes, passthrough queries, and the clip, colour
// translation, font and glyph records of the drawing calls.
#pragma once

#include <cstddef>

#include "platform/gdi/types.h"
#include "platform/win/types.h"

using HBITMAP = HANDLE;

// SURFOBJ.iBitmapFormat. BMF_JPEG and BMF_PNG surfaces hold a compressed image (pvBits, cjBits)
// that an application passes through to a driver that accepted it.
inline constexpr ULONG BMF_1BPP = 1;
inline constexpr ULONG BMF_4BPP = 2;
inline constexpr ULONG BMF_8BPP = 3;
inline constexpr ULONG BMF_16BPP = 4;
inline constexpr ULONG BMF_24BPP = 5;
inline constexpr ULONG BMF_32BPP = 6;
inline constexpr ULONG BMF_4RLE = 7;
inline constexpr ULONG BMF_8RLE = 8;
inline constexpr ULONG BMF_JPEG = 9;
inline constexpr ULONG BMF_PNG = 10;

// EngCreateBitmap's flags and SURFOBJ.fjBitmap: without BMF_TOPDOWN the first line in memory is
// the bottom of the picture (pvScan0 is the last line of pvBits and lDelta is negative).
inline constexpr FLONG BMF_TOPDOWN = 0x0001;
inline constexpr FLONG BMF_NOZEROINIT = 0x0004;

// SURFOBJ.iType.
inline constexpr USHORT STYPE_BITMAP = 0;
inline constexpr USHORT STYPE_DEVICE = 1;
inline constexpr USHORT STYPE_DEVBITMAP = 3;

// Stretching modes of DrvStretchBlt and EngStretchBlt: what happens to the pixels that a
// shrink drops. COLORONCOLOR keeps whole pixels (one source pixel per destination pixel).
inline constexpr ULONG BLACKONWHITE = 1;
inline constexpr ULONG WHITEONBLACK = 2;
inline constexpr ULONG COLORONCOLOR = 3;
inline constexpr ULONG HALFTONE = 4;

// DrvQueryDeviceSupport's query types: may this JPEG or PNG image be passed through?
inline constexpr ULONG QDS_CHECKJPEGFORMAT = 0;
inline constexpr ULONG QDS_CHECKPNGFORMAT = 1;

// The clip region of a drawing call. iDComplexity DC_TRIVIAL means no clipping; DC_RECT clips
// to rclBounds; DC_COMPLEX is a region enumerated through the engine.
inline constexpr BYTE DC_TRIVIAL = 0;
inline constexpr BYTE DC_RECT = 1;
inline constexpr BYTE DC_COMPLEX = 3;
struct CLIPOBJ {
  ULONG iUniq;
  RECTL rclBounds;
  BYTE iDComplexity;
  BYTE iFComplexity;
  BYTE iMode;
  BYTE fjOptions;
};
static_assert(offsetof(CLIPOBJ, rclBounds) == 4);
static_assert(offsetof(CLIPOBJ, iDComplexity) == 20);
static_assert(sizeof(CLIPOBJ) == 24);

// Colour translation between a source and a destination format. XO_TRIVIAL: none needed.
inline constexpr FLONG XO_TRIVIAL = 0x0001;
inline constexpr FLONG XO_TABLE = 0x0002;
struct XLATEOBJ {
  ULONG iUniq;
  FLONG flXlate;
  USHORT iSrcType;
  USHORT iDstType;
  ULONG cEntries;
  ULONG* pulXlate;
};
static_assert(offsetof(XLATEOBJ, pulXlate) == 16);
static_assert(sizeof(XLATEOBJ) == 24);

// A realised font of a text call.
struct FONTOBJ {
  ULONG iUniq;
  ULONG iFace;
  ULONG cxMax;
  FLONG flFontType;
  ULONG_PTR iTTUniq;
  ULONG_PTR iFile;
  SIZEL sizLogResPpi;
  ULONG ulStyleSize;
  PVOID pvConsumer;
  PVOID pvProducer;
};
static_assert(offsetof(FONTOBJ, iTTUniq) == 16);
static_assert(offsetof(FONTOBJ, pvConsumer) == 48);
static_assert(sizeof(FONTOBJ) == 64);

// One glyph of a text call (STROBJ.pgp): its handle, its definition and where it is drawn.
using HGLYPH = ULONG;
struct GLYPHBITS;
struct PATHOBJ;
union GLYPHDEF {
  GLYPHBITS* pgb;
  PATHOBJ* ppo;
};
struct GLYPHPOS {
  HGLYPH hg;
  GLYPHDEF* pgdf;
  POINTL ptl;
};
static_assert(sizeof(GLYPHPOS) == 24);
