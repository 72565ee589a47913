// Automation interfaces: IDispatch (objects that scripts can call; only its slots are kept here,
// since nothing of ours calls through it by name) and IEnumVARIANT (collections read one
// VARIANT at a time).
#pragma once

#include "platform/com/oleauto.h"
#include "platform/com/unknown.h"

using DISPID = LONG;
struct ITypeInfo;
struct DISPPARAMS;
struct EXCEPINFO;

inline constexpr IID IID_IDispatch = qv::com::MakeGuid("00020400-0000-0000-C000-000000000046");
inline constexpr IID IID_IEnumVARIANT = qv::com::MakeGuid("00020404-0000-0000-C000-000000000046");

struct IDispatch : IUnknown {
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) = 0;
  STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) = 0;
  STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                    VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
};

struct IEnumVARIANT : IUnknown {
  // Fills up to celt variants (each owned by the caller, who clears it); S_OK when all celt
  // were given, S_FALSE when fewer (the rest of the collection).
  STDMETHOD(Next)(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) = 0;
  STDMETHOD(Skip)(ULONG celt) = 0;
  STDMETHOD(Reset)() = 0;
  STDMETHOD(Clone)(IEnumVARIANT** ppEnum) = 0;
};
