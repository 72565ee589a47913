// The directory service as the plug-in uses it: the WinNT provider ("WinNT://DOMAIN/name"),
// which answers a user and the groups it belongs to from the accounts of the machine (the users
// table and its group memberships; a printer definition declares them under "accounts").
//
// Only the methods that callers of ours use do anything; the interfaces keep the platform's
// slot order for the methods they declare (IADs's in full, then the first methods of IADsUser,
// IADsGroup and IADsMembers that are needed). Everything else answers E_NOTIMPL.
#pragma once

#include "platform/com/dispatch.h"

inline constexpr DWORD ADS_SECURE_AUTHENTICATION = 0x1;
inline constexpr DWORD ADS_USE_ENCRYPTION = 0x2;
inline constexpr DWORD ADS_READONLY_SERVER = 0x4;

// The directory's answers: a path it cannot read, and an account that is not there (the
// account-management error "user not found", as the WinNT provider reports it).
inline constexpr HRESULT E_ADS_BAD_PATHNAME = static_cast<HRESULT>(0x80005000);
inline constexpr HRESULT E_ADS_USER_NOT_FOUND = static_cast<HRESULT>(0x800708AD);

inline constexpr IID IID_IADs = qv::com::MakeGuid("fd8256d0-fd15-11ce-abc4-02608c9e7553");
inline constexpr IID IID_IADsUser = qv::com::MakeGuid("3e37e320-17e2-11cf-abc4-02608c9e7553");
inline constexpr IID IID_IADsGroup = qv::com::MakeGuid("27636b00-410f-11cf-b1ff-02608c9e7553");
inline constexpr IID IID_IADsMembers = qv::com::MakeGuid("451a0030-72ec-11cf-b03b-00aa006e0975");

struct IADs : IDispatch {
  STDMETHOD(get_Name)(BSTR* retval) = 0;
  STDMETHOD(get_Class)(BSTR* retval) = 0;
  STDMETHOD(get_GUID)(BSTR* retval) = 0;
  STDMETHOD(get_ADsPath)(BSTR* retval) = 0;
  STDMETHOD(get_Parent)(BSTR* retval) = 0;
  STDMETHOD(get_Schema)(BSTR* retval) = 0;
  STDMETHOD(GetInfo)() = 0;
  STDMETHOD(SetInfo)() = 0;
  STDMETHOD(Get)(BSTR name, VARIANT* value) = 0;
  STDMETHOD(Put)(BSTR name, VARIANT value) = 0;
  STDMETHOD(GetEx)(BSTR name, VARIANT* value) = 0;
  STDMETHOD(PutEx)(LONG control, BSTR name, VARIANT value) = 0;
  STDMETHOD(GetInfoEx)(VARIANT names, LONG reserved) = 0;
};

struct IADsMembers : IDispatch {
  STDMETHOD(get_Count)(LONG* retval) = 0;
  // An IEnumVARIANT over the members; each item is a VT_DISPATCH object.
  STDMETHOD(get__NewEnum)(IUnknown** retval) = 0;
  STDMETHOD(get_Filter)(VARIANT* retval) = 0;
  STDMETHOD(put_Filter)(VARIANT filter) = 0;
};

struct IADsUser : IADs {
  // The groups the user belongs to, in the order the machine lists them.
  STDMETHOD(Groups)(IADsMembers** retval) = 0;
};

struct IADsGroup : IADs {
  STDMETHOD(get_Description)(BSTR* retval) = 0;
  STDMETHOD(put_Description)(BSTR description) = 0;
  STDMETHOD(Members)(IADsMembers** retval) = 0;
  STDMETHOD(IsMember)(BSTR member, VARIANT_BOOL* retval) = 0;
};

// Opens the object of a path "WinNT://DOMAIN/name" (optionally ",user" or ",group" after the
// name; names and domains without regard to case) as riid. Credentials other than the caller's
// are not supported: a user name or password answers E_ACCESSDENIED, so no login goes
// unchecked. CO_E_NOTINITIALIZED on a thread without an apartment; E_ADS_BAD_PATHNAME for any
// other path; E_ADS_USER_NOT_FOUND when the machine has no such account; E_NOINTERFACE when
// the object is not of that kind (a group asked as IADsUser).
QV_PLATFORM_API HRESULT ADsOpenObject(LPCWSTR pathName, LPCWSTR userName, LPCWSTR password, DWORD reserved,
                                      REFIID riid, void** ppObject);
