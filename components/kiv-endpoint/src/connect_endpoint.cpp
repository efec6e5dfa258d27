#include "kiv/endpoint/connect_endpoint.hpp"

#include <cctype>

namespace kiv::endpoint {
namespace {

using kiv::base::err;
using Kind = EndpointParseError::Kind;

EndpointParseError error(Kind kind, std::string_view detail) { return {kind, std::string(detail)}; }

bool valid_pipe_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string EndpointParseError::to_string() const {
  switch (kind) {
    case Kind::InvalidUri: return "invalid KIV API endpoint URI: " + detail;
    case Kind::RelativeUnixPath: return "Unix endpoint path must be absolute: " + detail;
    case Kind::InvalidNamedPipe: return "invalid Windows named-pipe endpoint: " + detail;
    case Kind::UnsupportedScheme: return "unsupported KIV API endpoint scheme: " + detail;
  }
  return detail;
}

kiv::base::Result<ConnectEndpoint, EndpointParseError> ConnectEndpoint::from_str(std::string_view text) {
  constexpr std::string_view kUnix = "unix://";
  constexpr std::string_view kPipe = "npipe://./pipe/";
  if (text.starts_with(kUnix)) {
    std::string_view path = text.substr(kUnix.size());
    if (!path.starts_with('/')) return err(error(Kind::RelativeUnixPath, text));
    return ConnectEndpoint(Unix{std::string(path)});
  }
  if (text.starts_with(kPipe)) {
    if (valid_pipe_name(text.substr(kPipe.size()))) return err(error(Kind::UnsupportedScheme, "npipe"));
    return err(error(Kind::InvalidNamedPipe, text));
  }
  auto parsed = parse_uri(text);
  if (!parsed) return err(error(Kind::InvalidUri, parsed.error()));
  ParsedUri& uri = parsed.value();
  if (uri.scheme != "http") return err(error(Kind::UnsupportedScheme, uri.scheme));
  if (!uri.authority || uri.authority->host.empty()) return err(error(Kind::InvalidUri, "TCP endpoint omitted host"));
  if ((!uri.path.empty() && uri.path != "/") || uri.query) {
    return err(error(Kind::InvalidUri, "TCP endpoint must not include a path or query"));
  }
  return ConnectEndpoint(Tcp{std::move(*uri.authority)});
}

std::string ConnectEndpoint::to_string() const {
  if (const Tcp* endpoint = tcp()) return "http://" + endpoint->authority.to_string();
  return "unix://" + std::get<Unix>(form_).path;
}

}  // namespace kiv::endpoint
