// Anonymous pipes.
//
// CreatePipe answers a read handle and a write handle of one host pipe; ReadFile and WriteFile
// work on them as on files (a read answers 0 bytes once every write handle is closed, in this
// process and in the children that got one). Both handles are inheritable when the security
// attributes say so (bInheritHandle); SetHandleInformation changes that per handle. The size is
// a hint the host does not need and is ignored. Writing to a pipe whose readers have all gone
// raises SIGPIPE, as on the host, unless the process ignores that signal.
#pragma once

#include "platform/win/types.h"

QV_PLATFORM_API BOOL CreatePipe(PHANDLE readPipe, PHANDLE writePipe, LPSECURITY_ATTRIBUTES attributes, DWORD size);
