// Questions about the user's environment: the web browser, the borderless forms.
#pragma once

#include "platform/win/types.h"

namespace qv::config {

// Opens "http://" + address (at most 259 units in all) with the registered web browser. False,
// with nothing opened, when no browser command is registered.
bool OpenUrlInBrowser(const WCHAR* address);

// Whether "Software\Quenvalle\QV Unidrv\Borderless Forms" (machine hive; made when missing)
// has a value named by the form whose data fits in 260 bytes.
bool IsBorderlessForm(const WCHAR* formName);

}  // namespace qv::config
