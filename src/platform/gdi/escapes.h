// Escape numbers of the graphics engine's DrvEscape that printer drivers answer.
#pragma once

#include "platform/win/types.h"

inline constexpr ULONG QUERYESCSUPPORT = 8;
inline constexpr ULONG PASSTHROUGH = 19;
inline constexpr ULONG POSTSCRIPT_DATA = 37;
inline constexpr ULONG POSTSCRIPT_IGNORE = 38;
inline constexpr ULONG BEGIN_PATH = 4096;
inline constexpr ULONG CLIP_TO_PATH = 4097;
inline constexpr ULONG END_PATH = 4098;
inline constexpr ULONG POSTSCRIPT_PASSTHROUGH = 4115;
inline constexpr ULONG POSTSCRIPT_IDENTIFY = 4117;
inline constexpr ULONG POSTSCRIPT_INJECTION = 4118;
inline constexpr ULONG SPCLPASSTHROUGH2 = 4568;
