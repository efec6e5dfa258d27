#include "kiv/endpoint/socket_address.hpp"

#include <arpa/inet.h>

#include <cstdio>
#include <optional>

namespace kiv::endpoint {
namespace {

using kiv::base::err;

constexpr std::string_view kInvalidIp = "invalid IP address syntax";
constexpr std::string_view kInvalidSocketAddress = "invalid socket address syntax";

bool only_address_characters(std::string_view text) {
  for (char c : text) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.' || c == ':';
    if (!ok) return false;
  }
  return !text.empty();
}

// inet_pton refuses leading zeros in IPv4 parts, more than four digits in
// an IPv6 group and a dotted part anywhere but the last 32 bits.
std::optional<IpAddress> parse_family(std::string_view text, IpAddress::Family family) {
  if (!only_address_characters(text)) return std::nullopt;
  const std::string terminated(text);
  IpAddress address;
  address.family = family;
  int af = family == IpAddress::Family::V4 ? AF_INET : AF_INET6;
  if (::inet_pton(af, terminated.c_str(), address.bytes.data()) != 1) return std::nullopt;
  return address;
}

// Decimal digits only (leading zeros allowed), at most `max`.
std::optional<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t max) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > max) return std::nullopt;
  }
  return value;
}

std::string dotted(const std::uint8_t* bytes) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  return buffer;
}

std::string ipv6_text(const std::array<std::uint8_t, 16>& bytes) {
  bool mapped = bytes[10] == 0xff && bytes[11] == 0xff;
  for (int k = 0; k < 10 && mapped; ++k) mapped = bytes[k] == 0;
  if (mapped) return "::ffff:" + dotted(bytes.data() + 12);

  unsigned groups[8];
  for (int k = 0; k < 8; ++k) groups[k] = (unsigned{bytes[2 * k]} << 8) | bytes[2 * k + 1];
  int best_start = -1, best_length = 1;  // runs of one group are not compressed
  for (int k = 0; k < 8;) {
    if (groups[k] != 0) {
      ++k;
      continue;
    }
    int start = k;
    while (k < 8 && groups[k] == 0) ++k;
    if (k - start > best_length) {
      best_start = start;
      best_length = k - start;
    }
  }
  std::string out;
  char buffer[8];
  for (int k = 0; k < 8; ++k) {
    if (k == best_start) {
      out += "::";
      k += best_length - 1;
      continue;
    }
    if (!out.empty() && !out.ends_with(':')) out += ':';
    std::snprintf(buffer, sizeof buffer, "%x", groups[k]);
    out += buffer;
  }
  return out;
}

}  // namespace

bool IpAddress::is_loopback() const {
  if (family == Family::V4) return bytes[0] == 127;
  for (int k = 0; k < 15; ++k)
    if (bytes[k] != 0) return false;
  return bytes[15] == 1;
}

std::string IpAddress::to_string() const { return family == Family::V4 ? dotted(bytes.data()) : ipv6_text(bytes); }

std::string SocketAddress::to_string() const {
  std::string host = ip.to_string();
  if (ip.family == IpAddress::Family::V6) host = "[" + host + "]";
  return host + ":" + std::to_string(port);
}

kiv::base::Result<IpAddress, std::string> parse_ip_address(std::string_view text) {
  if (auto v4 = parse_family(text, IpAddress::Family::V4)) return *v4;
  if (auto v6 = parse_family(text, IpAddress::Family::V6)) return *v6;
  return err(std::string(kInvalidIp));
}

kiv::base::Result<SocketAddress, std::string> parse_socket_address(std::string_view text) {
  auto invalid = [] { return err(std::string(kInvalidSocketAddress)); };
  std::optional<IpAddress> ip;
  std::string_view rest;
  if (text.starts_with('[')) {
    std::size_t close = text.find(']');
    if (close == std::string_view::npos) return invalid();
    std::string_view inside = text.substr(1, close - 1);
    if (std::size_t percent = inside.find('%'); percent != std::string_view::npos) {
      if (!parse_decimal(inside.substr(percent + 1), 0xffff'ffffu)) return invalid();
      inside = inside.substr(0, percent);
    }
    ip = parse_family(inside, IpAddress::Family::V6);
    rest = text.substr(close + 1);
  } else {
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return invalid();
    ip = parse_family(text.substr(0, colon), IpAddress::Family::V4);
    rest = text.substr(colon);
  }
  if (!ip || !rest.starts_with(':')) return invalid();
  auto port = parse_decimal(rest.substr(1), 0xffff);
  if (!port) return invalid();
  return SocketAddress{*ip, static_cast<std::uint16_t>(*port)};
}

}  // namespace kiv::endpoint
