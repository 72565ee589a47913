// Records of the graphics engine shared by the core driver and the plug-in (POINTL, SIZEL and
// RECTL are in platform/win/types.h).
#pragma once

#include <cstddef>

#include "platform/win/types.h"


using HSURF = HANDLE;
using HBITMAP = HANDLE;
using HPALETTE = HANDLE;
using FLONG = ULONG;

inline constexpr int LF_FACESIZE = 32;

struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTW) == 92);

// A drawing surface as the graphics engine hands it to a driver's drawing calls. dhpdev is the
// device the surface belongs to: for a printer driver's plug-in, the core driver's DEVOBJ.
using DHSURF = HANDLE;
using DHPDEV = HANDLE;
using HDEV = HANDLE;

struct SURFOBJ {
  DHSURF dhsurf;
  HSURF hsurf;
  DHPDEV dhpdev;
  HDEV hdev;
  SIZEL sizlBitmap;
  ULONG cjBits;
  PVOID pvBits;
  PVOID pvScan0;
  LONG lDelta;
  ULONG iUniq;
  ULONG iBitmapFormat;
  USHORT iType;
  USHORT fjBitmap;
};
static_assert(offsetof(SURFOBJ, dhpdev) == 16);
static_assert(offsetof(SURFOBJ, sizlBitmap) == 32);
static_assert(offsetof(SURFOBJ, pvBits) == 48);
static_assert(offsetof(SURFOBJ, iType) == 76);
static_assert(sizeof(SURFOBJ) == 80);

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

// A brush; iSolidColor is the colour of a solid brush in the destination's format, 0xFFFFFFFF
// for a pattern brush.
struct BRUSHOBJ {
  ULONG iSolidColor;
  PVOID pvRbrush;
  FLONG flColorType;
};
static_assert(offsetof(BRUSHOBJ, pvRbrush) == 8);
static_assert(sizeof(BRUSHOBJ) == 24);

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

// One glyph of a text call: its handle, its definition and where it is drawn.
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

// The string of a text call: cGlyphs glyphs, flAccel the SO_* facts about their placement,
// pwszOrg the text they came from (null for glyph-index text).
struct STROBJ {
  ULONG cGlyphs;
  FLONG flAccel;
  ULONG ulCharInc;
  RECTL rclBkGround;
  GLYPHPOS* pgp;
  LPWSTR pwszOrg;
};
static_assert(offsetof(STROBJ, rclBkGround) == 12);
static_assert(offsetof(STROBJ, pgp) == 32);
static_assert(sizeof(STROBJ) == 48);

// Objects of the drawing calls that the plug-in passes on without reading.
struct XFORMOBJ;
struct COLORADJUSTMENT;

using MIX = ULONG;   // foreground and background mix modes of DrvTextOut
using ROP4 = ULONG;  // raster operation of DrvBitBlt
