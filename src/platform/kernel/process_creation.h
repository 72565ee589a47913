// Starting programs of the machine: CreateProcessW.
//
// The program is a file of the machine, named by lpApplicationName, or else by the first word
// of the command line as the platform reads it (quoted, or up to the first blank). Its path is a
// Windows path (relative ones start at the current directory); there is no search and no
// default extension. It is found beneath the machine and started by the real name of that file
// with posix_spawn and an argument vector: the command line is split by the platform's rules
// (qv::shell::SplitCommandLine: quotes group, backslashes before a quote escape it), the first
// entry is the program's host path. No shell ever reads the command line, so nothing in it can
// add a command.
//
// Standard handles: with STARTF_USESTDHANDLES each of hStdInput, hStdOutput and hStdError is the
// child's descriptor 0, 1 or 2 when bInheritHandles is TRUE and the handle is an inheritable file
// or pipe handle; otherwise that descriptor is the host's null device. Without the flag the child
// shares this process's standard streams. No other handle reaches the child (every descriptor of
// the platform is close-on-exec): a host program has no use for Windows handle values.
//
// Environment: lpEnvironment null gives the child this process's view (kernel/environment.h);
// otherwise the block, UTF-16 with CREATE_UNICODE_ENVIRONMENT, else in the ANSI code page. Names
// beginning with '=' are left out. PATH, HOME and TMPDIR are always the host's own (the child is
// a host program and Windows paths mean nothing to it there), and QV_MACHINE names the current
// machine, so a program of ours that the child is binds the same machine.
//
// Current directory: lpCurrentDirectory, else the process's; a folder of the machine
// (ERROR_DIRECTORY for a file). A process current directory that has gone gives C:\.
//
// The child is not this process's child on the host: a short-lived intermediate process starts it
// and is reaped before the call returns, so nothing is left to collect, no thread waits for it,
// and the calling module may be unloaded while it runs (as the shell's URL launch does). The
// process and thread handles name it (ids: its process id) and can only be closed; nothing waits
// for it or reads its exit code.
//
// Errors: ERROR_INVALID_PARAMETER without start-up or process information or with neither
// program nor command line; ERROR_NOT_SUPPORTED for CREATE_SUSPENDED; the path's error from the
// mapping; ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND when missing; ERROR_ACCESS_DENIED for a
// folder or a file that may not be run; ERROR_BAD_EXE_FORMAT for a file that is no program; an
// invalid standard handle is ERROR_INVALID_HANDLE. Creation flags other than these are accepted
// and have no effect.
#pragma once

#include "platform/win/types.h"

inline constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
inline constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;

inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;
inline constexpr DWORD DETACHED_PROCESS = 0x00000008;
inline constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
inline constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;
inline constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
inline constexpr DWORD CREATE_NO_WINDOW = 0x08000000;

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;
static_assert(offsetof(STARTUPINFOW, dwFlags) == 60);
static_assert(offsetof(STARTUPINFOW, wShowWindow) == 64);
static_assert(offsetof(STARTUPINFOW, hStdInput) == 80);
static_assert(offsetof(STARTUPINFOW, hStdOutput) == 88);
static_assert(offsetof(STARTUPINFOW, hStdError) == 96);
static_assert(sizeof(STARTUPINFOW) == 104);

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;
static_assert(offsetof(PROCESS_INFORMATION, dwProcessId) == 16);
static_assert(sizeof(PROCESS_INFORMATION) == 24);

QV_PLATFORM_API BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                                    LPSECURITY_ATTRIBUTES lpProcessAttributes, LPSECURITY_ATTRIBUTES lpThreadAttributes,
                                    BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                                    LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                                    LPPROCESS_INFORMATION lpProcessInformation);
