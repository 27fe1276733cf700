// The address the recorder's page listens on.
#pragma once

#include <cstdint>
#include <string>

namespace trv {

// True for a numeric IPv4 or IPv6 address (no names, no brackets).
bool IsIpAddress(const std::string& address);

// True for an address only this machine reaches: 127.0.0.0/8, ::1, and
// ::ffff:127.x.x.x. False for anything else, the wildcard addresses included.
bool IsLoopbackAddress(const std::string& address);

// The page's address for a browser: "http://127.0.0.1:8100/", an IPv6
// address in brackets ("http://[::1]:8100/").
std::string PageAddress(const std::string& address, uint16_t port);

}  // namespace trv
