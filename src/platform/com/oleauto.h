// Automation strings (BSTR) and VARIANTs.
//
// A BSTR points at UTF-16 text that is preceded by its length in bytes (a DWORD right before the
// first unit) and followed by a zero unit; it may hold zeros. A null BSTR is the empty string.
// BSTRs come only from the SysAlloc* functions and go back through SysFreeString.
#pragma once

#include <cstddef>

#include "platform/com/unknown.h"

using BSTR = OLECHAR*;
using LPBSTR = BSTR*;
using VARTYPE = WORD;
using VARIANT_BOOL = SHORT;
using SCODE = LONG;
using DATE = double;
using DOUBLE = double;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Answer null when out of memory or for a null text (SysAllocString); SysAllocStringLen with a
// null text makes len zero units.
QV_PLATFORM_API BSTR SysAllocString(const OLECHAR* psz);
QV_PLATFORM_API BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
// Copies len bytes (a null psz: zeros) into a BSTR whose byte length is len.
QV_PLATFORM_API BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);
// Replace *pbstr (freed) with a copy of psz: TRUE, or FALSE when out of memory (*pbstr stays).
QV_PLATFORM_API INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
QV_PLATFORM_API INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
QV_PLATFORM_API void SysFreeString(BSTR bstrString);
// Length in units / bytes from the prefix (so embedded zeros count); 0 for null.
QV_PLATFORM_API UINT SysStringLen(BSTR pbstr);
QV_PLATFORM_API UINT SysStringByteLen(BSTR bstr);

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_SAFEARRAY = 27,
  VT_CARRAY = 28,
  VT_USERDEFINED = 29,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_RECORD = 36,
  VT_INT_PTR = 37,
  VT_UINT_PTR = 38,
  VT_FILETIME = 64,
  VT_BLOB = 65,
  VT_VECTOR = 0x1000,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_RESERVED = 0x8000,
  VT_ILLEGAL = 0xffff,
  VT_ILLEGALMASKED = 0x0fff,
  VT_TYPEMASK = 0x0fff,
};

union CY {
  struct {
    ULONG Lo;
    LONG Hi;
  } s;
  LONGLONG int64;
};

// The x64 layout: the type, three reserved words, then a 16-byte union. (The platform overlays
// a 16-byte DECIMAL on the whole record; that member is left out, VT_DECIMAL is not supported.)
struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IUnknown* pdispVal;  // IDispatch is not declared; its objects are IUnknowns
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    VARIANT_BOOL* pboolVal;
    VARIANT* pvarVal;
    PVOID byref;
    struct {
      PVOID pvRecord;
      PVOID pRecInfo;
    } brecVal;
  };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;
using LPVARIANTARG = VARIANT*;
static_assert(offsetof(VARIANT, vt) == 0);
static_assert(offsetof(VARIANT, wReserved1) == 2);
static_assert(offsetof(VARIANT, wReserved2) == 4);
static_assert(offsetof(VARIANT, wReserved3) == 6);
static_assert(offsetof(VARIANT, lVal) == 8);
static_assert(offsetof(VARIANT, bstrVal) == 8);
static_assert(offsetof(VARIANT, brecVal) == 8);
static_assert(sizeof(VARIANT) == 24);

// Makes the variant VT_EMPTY (nothing it held is freed).
QV_PLATFORM_API void VariantInit(VARIANTARG* pvarg);
// Frees what the variant owns (a BSTR is freed, an interface released; a VT_BYREF variant owns
// nothing) and makes it VT_EMPTY. A type the variant cannot hold answers DISP_E_BADVARTYPE and
// leaves it alone (so do VT_ARRAY and VT_RECORD, which are not supported).
QV_PLATFORM_API HRESULT VariantClear(VARIANTARG* pvarg);
// Clears dest, then copies src into it: a BSTR is duplicated, an interface AddRef'd.
QV_PLATFORM_API HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
