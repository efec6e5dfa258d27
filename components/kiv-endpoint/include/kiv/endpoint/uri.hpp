#pragma once
// RFC 3986 parsing of absolute http URIs and of the request-target forms
// (a bare authority, a bare path).

#include <optional>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"

namespace kiv::endpoint {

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

// The error is the fault's description: "empty string", "invalid uri
// character", "invalid authority", "invalid port", "invalid format" or
// "uri too long" (above 65,534 bytes).
kiv::base::Result<ParsedUri, std::string> parse_uri(std::string_view text);

}  // namespace kiv::endpoint
