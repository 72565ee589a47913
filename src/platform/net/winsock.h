// Windows Sockets as the plug-in uses them: starting and ending the library, address texts and
// reverse name lookup. Name lookups are real: the machine's hosts file
// (C:\Windows\System32\drivers\etc\hosts) answers first, then the host's resolver.
//
// The library must be started (WSAStartup) before the lookup and conversion functions answer;
// otherwise they fail with WSANOTINITIALISED. Versions 1.0 to 2.2 are granted (a request above
// 2.2 gets 2.2, below 1.0 WSAVERNOTSUPPORTED). Starts are counted per process and each is ended
// by one WSACleanup.
//
// Address families and records have the platform's values and layouts (AF_INET6 is 23), not
// the host's. The functions have C++ linkage, so they never stand in for the host C library's
// functions of the same names.
#pragma once

#include <cstddef>

#include "platform/win/errors.h"
#include "platform/win/types.h"

inline constexpr int AF_UNSPEC = 0;
inline constexpr int AF_INET = 2;
inline constexpr int AF_INET6 = 23;
inline constexpr int SOCKET_ERROR = -1;
inline constexpr ULONG INADDR_NONE = 0xFFFFFFFFu;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANO_RECOVERY = 11003;

inline constexpr std::size_t WSADESCRIPTION_LEN = 256;
inline constexpr std::size_t WSASYS_STATUS_LEN = 128;

// The 64-bit layout (the vendor pointer comes before the texts there).
struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
};
static_assert(offsetof(WSADATA, wVersion) == 0);
static_assert(offsetof(WSADATA, wHighVersion) == 2);
static_assert(offsetof(WSADATA, iMaxSockets) == 4);
static_assert(offsetof(WSADATA, iMaxUdpDg) == 6);
static_assert(offsetof(WSADATA, lpVendorInfo) == 8);
static_assert(offsetof(WSADATA, szDescription) == 16);
static_assert(offsetof(WSADATA, szSystemStatus) == 273);
static_assert(sizeof(WSADATA) == 408);
using LPWSADATA = WSADATA*;

struct in_addr {
  ULONG s_addr;  // network byte order
};
static_assert(sizeof(in_addr) == 4);

struct in6_addr {
  BYTE s6_addr[16];
};
static_assert(sizeof(in6_addr) == 16);

struct sockaddr {
  USHORT sa_family;
  char sa_data[14];
};
static_assert(sizeof(sockaddr) == 16);
using LPSOCKADDR = sockaddr*;

struct sockaddr_in {
  short sin_family;
  USHORT sin_port;  // network byte order
  in_addr sin_addr;
  char sin_zero[8];
};
static_assert(offsetof(sockaddr_in, sin_port) == 2);
static_assert(offsetof(sockaddr_in, sin_addr) == 4);
static_assert(sizeof(sockaddr_in) == 16);

struct sockaddr_in6 {
  short sin6_family;
  USHORT sin6_port;  // network byte order
  ULONG sin6_flowinfo;
  in6_addr sin6_addr;
  ULONG sin6_scope_id;
};
static_assert(offsetof(sockaddr_in6, sin6_port) == 2);
static_assert(offsetof(sockaddr_in6, sin6_flowinfo) == 4);
static_assert(offsetof(sockaddr_in6, sin6_addr) == 8);
static_assert(offsetof(sockaddr_in6, sin6_scope_id) == 24);
static_assert(sizeof(sockaddr_in6) == 28);

// The platform's host record: the two short fields, unlike the host C library's ints.
struct hostent {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;
};
static_assert(offsetof(hostent, h_addrtype) == 16);
static_assert(offsetof(hostent, h_length) == 18);
static_assert(offsetof(hostent, h_addr_list) == 24);
static_assert(sizeof(hostent) == 32);

struct WSAPROTOCOL_INFOW;  // accepted and ignored (must be null in practice)
using LPWSAPROTOCOL_INFOW = WSAPROTOCOL_INFOW*;

// Answers 0 and fills *data, or the error code (WSAVERNOTSUPPORTED, WSAEFAULT for null data).
QV_PLATFORM_API int WSAStartup(WORD versionRequested, LPWSADATA data);
// 0, or SOCKET_ERROR with WSANOTINITIALISED when there is no start left to end.
QV_PLATFORM_API int WSACleanup();
// The thread's last error (the same store as GetLastError).
QV_PLATFORM_API int WSAGetLastError();
QV_PLATFORM_API void WSASetLastError(int error);

// "a.b.c.d" (also the shorter forms a, a.b, a.b.c; octal and hexadecimal parts) to a network-order
// address; INADDR_NONE for anything else, including an empty text. Needs no started library.
QV_PLATFORM_API ULONG inet_addr(const char* text);
// 1 with the address written, 0 when the text is no literal of the family, -1 with
// WSAEAFNOSUPPORT for another family. Strict forms: four decimal parts, or RFC 4291 text.
QV_PLATFORM_API int inet_pton(int family, const char* text, void* address);

// Reverse lookup of an AF_INET (4-byte) or AF_INET6 (16-byte) address in the machine's hosts
// file, then through the host's resolver. The record lives in storage of the calling thread until its next call. Null with
// WSAHOST_NOT_FOUND, WSATRY_AGAIN, WSANO_RECOVERY, WSAEAFNOSUPPORT or WSAEFAULT.
QV_PLATFORM_API hostent* gethostbyaddr(const char* address, int length, int type);

// An address text of the family (AF_INET: "a.b.c.d" with an optional ":port"; AF_INET6: the
// literal, optionally "%scope", optionally in brackets followed by ":port") into a sockaddr_in
// or sockaddr_in6. *addressLength: in the buffer's size, out the record's size. 0, or
// SOCKET_ERROR with WSAEINVAL (no such literal), WSAEFAULT (buffer too small; *addressLength
// is then the size needed) or WSAEAFNOSUPPORT.
QV_PLATFORM_API INT WSAStringToAddressW(LPWSTR addressString, INT addressFamily, LPWSAPROTOCOL_INFOW protocolInfo,
                                        LPSOCKADDR address, INT* addressLength);
