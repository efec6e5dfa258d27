#pragma once
// What the daemon is asked to listen on, and what it bound.

#include <sys/socket.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kiv::daemon {

// A requested listener.
struct ListenEndpoint {
  enum class Kind {
    Loopback,  // loopback TCP: `host` is "localhost" (any case), a loopback IP, or "[::1]" as a URI writes it
    Remote,    // network TCP for paired machines: `host` is an IP address without brackets
    Unix,      // a Unix socket at `path`, unchanged
  };
  Kind kind = Kind::Loopback;
  std::string host;
  std::uint16_t port = 0;  // 0 asks the system for a free port
  std::filesystem::path path;

  static ListenEndpoint loopback(std::string host, std::uint16_t port) { return {Kind::Loopback, std::move(host), port, {}}; }
  static ListenEndpoint remote(std::string address, std::uint16_t port) { return {Kind::Remote, std::move(address), port, {}}; }
  static ListenEndpoint unix_socket(std::filesystem::path path) { return {Kind::Unix, {}, 0, std::move(path)}; }

  friend bool operator==(const ListenEndpoint&, const ListenEndpoint&) = default;
};

// A bound listener.
struct BoundEndpoint {
  enum class Kind { Loopback, Remote, Unix };
  Kind kind = Kind::Loopback;
  // TCP: the listener's local address in its standard text form,
  // "127.0.0.1:9847" or "[::1]:9847" (the port the system chose for 0).
  std::string address;
  std::filesystem::path path;  // Unix: as requested

  static BoundEndpoint loopback(std::string address) { return {Kind::Loopback, std::move(address), {}}; }
  static BoundEndpoint remote(std::string address) { return {Kind::Remote, std::move(address), {}}; }
  static BoundEndpoint unix_socket(std::filesystem::path path) { return {Kind::Unix, {}, std::move(path)}; }

  // "http://{address}" or "unix://{path}": what the discovery descriptor
  // publishes and Runner children call back.
  std::string to_string() const;

  friend bool operator==(const BoundEndpoint&, const BoundEndpoint&) = default;
};

// The standard text form of an IPv4 or IPv6 socket address ("1.2.3.4:80",
// "[::1]:80", "[fe80::1%2]:80"); nothing for another family.
std::optional<std::string> socket_address_text(const sockaddr* address, socklen_t length);

// The endpoint to publish and to hand to Runner children: the first Unix
// endpoint in bind order, else the first loopback one; never a remote one.
std::optional<BoundEndpoint> discovery_endpoint(const std::vector<BoundEndpoint>& endpoints);

}  // namespace kiv::daemon
