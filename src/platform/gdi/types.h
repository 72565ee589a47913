// Records of the graphics engine shared by the core driver and the plug-in (POINTL, SIZEL and
// RECTL are in platform/win/types.h).
#pragma once

#include <cstddef>

#include "platform/win/types.h"


using HSURF = HANDLE;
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

// The string of one DrvTextOut call: its glyph count and how the engine laid the glyphs out.
struct GLYPHPOS;
struct STROBJ {
  ULONG cGlyphs;
  FLONG flAccel;  // SO_* flags
  ULONG ulCharInc;
  RECTL rclBkGround;
  GLYPHPOS* pgp;
  LPWSTR pwszOrg;
};
static_assert(offsetof(STROBJ, flAccel) == 4);
static_assert(offsetof(STROBJ, rclBkGround) == 12);
static_assert(offsetof(STROBJ, pgp) == 32);
static_assert(sizeof(STROBJ) == 48);

// STROBJ.flAccel: the string's glyphs are given by glyph index, not by character.
inline constexpr FLONG SO_GLYPHINDEX_TEXTOUT = 0x100;

// A brush of a drawing call; iSolidColor is its colour (0x00BBGGRR) when it is solid.
struct BRUSHOBJ {
  ULONG iSolidColor;
  PVOID pvRbrush;
  FLONG flColorType;
};
static_assert(offsetof(BRUSHOBJ, pvRbrush) == 8);
static_assert(offsetof(BRUSHOBJ, flColorType) == 16);
static_assert(sizeof(BRUSHOBJ) == 24);

// Objects of the drawing calls that the plug-in passes on without reading yet.
struct FONTOBJ;
struct CLIPOBJ;
struct XLATEOBJ;
struct XFORMOBJ;
struct COLORADJUSTMENT;

using MIX = ULONG;   // foreground and background mix modes of DrvTextOut
using ROP4 = ULONG;  // raster operation of DrvBitBlt
