// The thread's last error, as the platform keeps it (thread-local, 0 at thread start).
#pragma once

#include "platform/win/types.h"

QV_PLATFORM_API DWORD GetLastError();
QV_PLATFORM_API void SetLastError(DWORD code);
