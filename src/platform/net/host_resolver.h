// Inside the sockets functions: the host C library's parsers and resolver, kept in their own
// file because the host's socket headers define names (AF_INET, hostent, inet_addr) that the
// platform's own header defines differently.
#pragma once

#include <cstdint>
#include <string>

namespace qv::net::host {

// Strict literals as inet_pton reads them.
bool ParseIpv4(const char* text, std::uint8_t out[4]);
bool ParseIpv6(const char* text, std::uint8_t out[16]);

enum class Lookup { kFound, kNotFound, kTryAgain, kFailed };
// The name of a 4- or 16-byte address (network order), asked of the host's resolver.
Lookup ReverseLookup(const std::uint8_t* address, std::size_t length, std::string* name);

}  // namespace qv::net::host
