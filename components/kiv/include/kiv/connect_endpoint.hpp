#pragma once
// The daemon endpoint as this library names it: "http://host[:port]" or
// "unix:///absolute/path".

#include <string>
#include <string_view>
#include <variant>

#include "kiv/base/result.hpp"

namespace kiv::endpoint {

class EndpointParseError {
 public:
  enum class Kind { InvalidUri, RelativeUnixPath, InvalidNamedPipe, UnsupportedScheme };
  EndpointParseError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind() const { return kind_; }
  std::string to_string() const;

 private:
  Kind kind_;
  std::string detail_;
};

class ConnectEndpoint {
 public:
  struct Tcp {
    std::string authority;
  };
  struct Unix {
    std::string path;
  };

  static kiv::base::Result<ConnectEndpoint, EndpointParseError> from_str(std::string_view text);
  bool is_unix() const { return std::holds_alternative<Unix>(form_); }
  // "http://{authority}" or "unix://{path}".
  std::string to_string() const;
  friend bool operator==(const ConnectEndpoint&, const ConnectEndpoint&) = default;

 private:
  explicit ConnectEndpoint(std::variant<Tcp, Unix> form) : form_(std::move(form)) {}
  std::variant<Tcp, Unix> form_;
};

}  // namespace kiv::endpoint
