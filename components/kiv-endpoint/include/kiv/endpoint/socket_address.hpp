#pragma once
// IP literals and "IP:PORT" socket addresses in their strict text forms:
// IPv4 in dotted decimal, IPv6 as RFC 4291 text (bracketed in a socket
// address); no host names, nothing around them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"

namespace kiv::endpoint {

struct IpAddress {
  enum class Family : std::uint8_t { V4, V6 };
  Family family = Family::V4;
  // Network order; an IPv4 address uses the first four bytes.
  std::array<std::uint8_t, 16> bytes{};

  // IPv4 with first byte 127, or exactly the IPv6 address ::1.
  bool is_loopback() const;
  // Dotted decimal, or the RFC 5952 text of IPv6 (lower case, the first
  // longest run of two or more zero groups as "::", a dotted tail only for
  // an IPv4-mapped address: "::ffff:1.2.3.4").
  std::string to_string() const;
  friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

struct SocketAddress {
  IpAddress ip;
  std::uint16_t port = 0;

  // "1.2.3.4:80" or "[::1]:80".
  std::string to_string() const;
  friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

// A bare IPv4 or IPv6 literal. Error: "invalid IP address syntax".
kiv::base::Result<IpAddress, std::string> parse_ip_address(std::string_view text);

// "a.b.c.d:port" or "[v6]:port" (a numeric "%scope" inside the brackets is
// accepted and dropped); the port is decimal, 0 to 65535, and required.
// Error: "invalid socket address syntax".
kiv::base::Result<SocketAddress, std::string> parse_socket_address(std::string_view text);

}  // namespace kiv::endpoint
