// "Ws2_32.dll" as a built-in module, for callers that take its functions by name.
#include "platform/kernel/builtin_modules.h"
#include "platform/net/winsock.h"

namespace {

const bool g_registered = [] {
  qv::kernel::RegisterBuiltinModule(u"Ws2_32.dll", {
                                                       {"WSAStartup", &WSAStartup},
                                                       {"WSACleanup", &WSACleanup},
                                                       {"WSAGetLastError", &WSAGetLastError},
                                                       {"WSASetLastError", &WSASetLastError},
                                                       {"inet_addr", &inet_addr},
                                                       {"inet_pton", &inet_pton},
                                                       {"gethostbyaddr", &gethostbyaddr},
                                                       {"WSAStringToAddressW", &WSAStringToAddressW},
                                                   });
  return true;
}();

}  // namespace
