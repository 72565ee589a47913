// The device-communication components of the printer software: a device object that reads
// and writes the values of a request list of object identifiers. Only the slots named here are
// called; the others are the components' own.
#pragma once

#include "platform/com/unknown.h"

namespace qv::device {

inline constexpr CLSID CLSID_QVBidiDevice = qv::com::MakeGuid("88721C50-BC58-11D3-A99D-81EAEC5E8E45");
inline constexpr IID IID_IQVBidiDevice = qv::com::MakeGuid("88721C4F-BC58-11D3-A99D-81EAEC5E8E45");
inline constexpr CLSID CLSID_QVBidiRequestList = qv::com::MakeGuid("88721C4D-BC58-11D3-A99D-81EAEC5E8E45");
inline constexpr IID IID_IQVBidiRequestList = qv::com::MakeGuid("88721C4C-BC58-11D3-A99D-81EAEC5E8E45");

struct IQVBidiRequestList : IUnknown {
  STDMETHOD(Reserved3)() = 0;
  STDMETHOD(Reserved4)() = 0;
  STDMETHOD(Reserved5)() = 0;
  // Slot 6: entry index asks for the object identifier (dotted text).
  STDMETHOD(SetEntry)(DWORD index, LPCWSTR objectId) = 0;
  STDMETHOD(Reserved7)() = 0;
  // Slot 8: no entries.
  STDMETHOD(Clear)() = 0;
  STDMETHOD(Reserved9)() = 0;
  STDMETHOD(Reserved10)() = 0;
  STDMETHOD(Reserved11)() = 0;
  STDMETHOD(Reserved12)() = 0;
  // Slot 13: the value to write for an entry.
  STDMETHOD(SetValue)(DWORD index, BYTE type, const BYTE* data, DWORD size) = 0;
  // Slot 14: the value read for an entry, in task memory (the caller frees it).
  STDMETHOD(GetValue)(DWORD index, BYTE* type, BYTE** data, DWORD* size) = 0;
  STDMETHOD(Reserved15)() = 0;
  STDMETHOD(Reserved16)() = 0;
  STDMETHOD(Reserved17)() = 0;
  // Slot 18: the device's answer for an entry.
  STDMETHOD(GetStatus)(DWORD index, HRESULT* status) = 0;
};

struct IQVBidiDevice : IUnknown {
  // Slot 3.
  STDMETHOD(Open)(LPCWSTR printerName) = 0;
  STDMETHOD(Reserved4)() = 0;
  // Slot 5: reads the values of the list's entries from the device.
  STDMETHOD(ReadValues)(IQVBidiRequestList* list) = 0;
  STDMETHOD(Reserved6)() = 0;
  // Slot 7: writes the list's values to the device.
  STDMETHOD(WriteValues)(IQVBidiRequestList* list) = 0;
  // Slot 8.
  STDMETHOD(Close)() = 0;
  // Slot 9: called with 0, 0, 1, -1, -1, -1, -1.
  STDMETHOD(Setup)(DWORD a, DWORD b, DWORD c, LONG d, LONG e, LONG f, LONG g) = 0;
};

}  // namespace qv::device
