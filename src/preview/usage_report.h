// The usage-report component: the class and interface the plug-in creates to report how many
// sheets a job printed, and what it is given.
//
// The component is outside the plug-in; whoever hosts the plug-in registers it as an in-process
// class (the default one is built in usage_component/). The plug-in calls, in this order:
// SetDeviceEntry(0, "<serial number>#<model>"), SetApplicationEntry(2, application name),
// SetCountEntry(1, count), Prepare, Send. Their results are not checked.
#pragma once

#include "platform/com/guid.h"
#include "platform/com/oleauto.h"
#include "platform/com/unknown.h"

inline constexpr CLSID CLSID_QVUsageReport = qv::com::MakeGuid("877A5D52-5F6F-4175-907D-A6AC4E8F1171");
inline constexpr IID IID_IQVUsageReport = qv::com::MakeGuid("079B9B31-2097-4DDF-9834-BD689A752414");

// The entries of one report.
inline constexpr LONG kUsageDeviceEntry = 0;       // serial number, "#", model
inline constexpr LONG kUsageCountEntry = 1;        // the count
inline constexpr LONG kUsageApplicationEntry = 2;  // the printing application's name

// Slots 3 to 6 are those of the automation interface the component derives from; the plug-in
// never calls them, so they are declared with plain pointer parameters.
struct IQVUsageReport : IUnknown {
  STDMETHOD(GetTypeInfoCount)(UINT* count) = 0;
  STDMETHOD(GetTypeInfo)(UINT index, LCID locale, void** typeInfo) = 0;
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* names, UINT count, LCID locale, LONG* ids) = 0;
  STDMETHOD(Invoke)(LONG id, REFIID riid, LCID locale, WORD flags, void* parameters, void* result, void* exception,
                    UINT* argumentError) = 0;
  // Slot 7: a text entry describing the device.
  STDMETHOD(SetDeviceEntry)(LONG index, BSTR text) = 0;
  // Slot 8: sends the report made of the entries given.
  STDMETHOD(Send)() = 0;
  // Slot 9: readies the report; *state is the component's own (0 when ready).
  STDMETHOD(Prepare)(LONG* state) = 0;
  // Slot 10: a text entry naming the application.
  STDMETHOD(SetApplicationEntry)(LONG index, BSTR text) = 0;
  // Slot 11: a number entry.
  STDMETHOD(SetCountEntry)(LONG index, LONG value) = 0;
};
