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
