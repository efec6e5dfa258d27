#pragma once
// The one textual form of a daemon endpoint: "http://host[:port]" or
// "unix:///absolute/path", with its refusals.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "kiv/base/result.hpp"
#include "kiv/endpoint/uri.hpp"

namespace kiv::endpoint {

struct EndpointParseError {
  enum class Kind : std::uint8_t { InvalidUri, RelativeUnixPath, InvalidNamedPipe, UnsupportedScheme };
  Kind kind = Kind::InvalidUri;
  std::string detail;  // the fault, the whole input or the scheme, by kind

  std::string to_string() const;
  friend bool operator==(const EndpointParseError&, const EndpointParseError&) = default;
};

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

  // Canonical: scheme in lower case, no trailing "/", host and user
  // information as written. It parses back to an equal endpoint.
  std::string to_string() const;

  friend bool operator==(const ConnectEndpoint&, const ConnectEndpoint&) = default;

 private:
  explicit ConnectEndpoint(std::variant<Tcp, Unix> form) : form_(std::move(form)) {}
  std::variant<Tcp, Unix> form_;
};

}  // namespace kiv::endpoint
