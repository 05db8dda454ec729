#pragma once
// The address a server of the companion listens on, as the command line
// gives it, and the pieces of an address that the server's access rules
// check a request's Host by.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ListenAddress {
  std::string host;  // an IPv4 address: "127.0.0.1", "0.0.0.0"
  std::uint16_t port = 0;
};

// "ADDR:PORT" with a dotted IPv4 address and a port of 0 to 65535 (0: any
// free port, which the server then says).
std::optional<ListenAddress> ReadListenAddress(std::string_view text);

// Four numbers of 0 to 255 with no leading zeros, separated by dots.
bool IsIpv4Literal(std::string_view text);

// 0 to 65535, written without leading zeros.
std::optional<std::uint16_t> PortNumber(std::string_view text);
