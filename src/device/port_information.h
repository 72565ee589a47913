// The port-information component of the printer software: asked whether it knows a printer's
// port and, if so, for the port's address. Only the slots named here are called; the two
// between them are the component's own.
#pragma once

#include "platform/com/unknown.h"

namespace qv::device {

inline constexpr CLSID CLSID_QVPortInformation = qv::com::MakeGuid("5A5AA0AA-1DEB-4683-96B0-B43301E83971");
inline constexpr IID IID_IQVPortInformation = qv::com::MakeGuid("454CB2AB-0024-4434-A5C0-0DF0FB3C3E74");

struct IQVPortInformation : IUnknown {
  // Slot 3: S_OK and a non-zero *supported when the component serves the port.
  STDMETHOD(QueryPortSupport)(LPCWSTR printerName, LPCWSTR portName, DWORD* supported, DWORD* value) = 0;
  STDMETHOD(Reserved4)() = 0;
  STDMETHOD(Reserved5)() = 0;
  // Slot 6: the port's address in task memory (the caller frees it with CoTaskMemFree).
  STDMETHOD(GetPortAddress)(LPWSTR* address, DWORD* value) = 0;
};

}  // namespace qv::device
