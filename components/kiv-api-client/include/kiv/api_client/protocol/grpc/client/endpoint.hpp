#pragma once
// The one textual form of a daemon endpoint: "http://host[:port]" or
// "unix:///absolute/path".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kiv/base/result.hpp"

namespace kiv::api_client::protocol::grpc::client {

struct EndpointParseError {
  enum class Kind : std::uint8_t { InvalidUri, RelativeUnixPath, InvalidNamedPipe, UnsupportedScheme };
  Kind kind = Kind::InvalidUri;
  std::string detail;  // the fault, the whole input or the scheme, by kind

  std::string to_string() const;
  friend bool operator==(const EndpointParseError&, const EndpointParseError&) = default;
};

// The authority of an http URI, each part as written.
struct Authority {
  std::optional<std::string> userinfo;
  std::string host;  // an IPv6 literal keeps its brackets
  std::optional<std::string> port;

  // host[:port] without the user information.
  std::string host_port() const;
  std::string to_string() const;
  friend bool operator==(const Authority&, const Authority&) = default;
};

// An absolute URI as the parser split it. A bare authority or bare path
// (the request-target forms) has an empty scheme.
struct ParsedUri {
  std::string scheme;  // "http" and "https" in lower case, others as written
  std::optional<Authority> authority;
  std::string path;
  std::optional<std::string> query;
};

// RFC 3986 parsing of the absolute and request-target forms; the error is
// the fault's description ("invalid uri character", "uri too long", ...).
kiv::base::Result<ParsedUri, std::string> parse_uri(std::string_view text);

class ConnectEndpoint {
 public:
  struct Tcp {
    Authority authority;
    friend bool operator==(const Tcp&, const Tcp&) = default;
  };
  struct Unix {
    std::string path;
    friend bool operator==(const Unix&, const Unix&) = default;
  };

  static kiv::base::Result<ConnectEndpoint, EndpointParseError> from_str(std::string_view text);

  const std::variant<Tcp, Unix>& form() const { return form_; }
  const Tcp* tcp() const { return std::get_if<Tcp>(&form_); }
  const Unix* unix_socket() const { return std::get_if<Unix>(&form_); }

  std::string to_string() const;

  friend bool operator==(const ConnectEndpoint&, const ConnectEndpoint&) = default;

 private:
  explicit ConnectEndpoint(std::variant<Tcp, Unix> form) : form_(std::move(form)) {}
  std::variant<Tcp, Unix> form_;
};

}  // namespace kiv::api_client::protocol::grpc::client
