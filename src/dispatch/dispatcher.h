// The injection dispatcher: what the plug-in writes at each of the core driver's injection
// points, in which order and under which conditions.
#pragma once

#include "devmode/oem_devmode.h"
#include "platform/ddk/driver_objects.h"
#include "platform/ddk/oem_interfaces.h"

namespace qv::inject {

// Writes what belongs at the injection point and answers whether the point was handled:
// BEGINSTREAM, PSADOBE, BEGINSETUP, ENDSETUP, BEGINPAGESETUP, ENDPAGESETUP and SHOWPAGE are;
// every other point is not, and nothing is written for it. Nothing is written, and the point
// is not handled, without a device object, its public device mode, its device state or the
// state's working device mode. `helper` is the core driver's service interface of the call.
bool DispatchInjection(DEVOBJ* pdevobj, DWORD index, IPrintOemDriverPS* helper);

}  // namespace qv::inject
