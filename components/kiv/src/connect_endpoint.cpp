// The endpoint grammar: the unix form, the refused named-pipe form and the
// plain http URI form with an authority, no path and no query.
#include "kiv/connect_endpoint.hpp"

#include <optional>
#include <string>

namespace kiv::endpoint {
namespace {

using kiv::base::err;
using Kind = EndpointParseError::Kind;

bool uri_character(unsigned char c) {
  if (c <= 0x20 || c >= 0x7f) return false;
  switch (c) {
    case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}': return false;
    default: return true;
  }
}

bool named_pipe_character(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool valid_port(std::string_view port) {
  if (port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  return port.empty() || std::stoul(std::string(port)) <= 65535;
}

// Checks host[:port] with optional user information; answers the fault.
std::optional<std::string> authority_fault(std::string_view authority) {
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return "invalid authority";
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return "invalid authority";
      port = rest.substr(1);
    }
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    port = authority.substr(colon + 1);
    if (authority.substr(0, colon).find(':') != std::string_view::npos) return "invalid authority";
  }
  if (!valid_port(port)) return "invalid port";
  return std::nullopt;
}

}  // namespace

std::string EndpointParseError::to_string() const {
  switch (kind_) {
    case Kind::InvalidUri: return "invalid KIV API endpoint URI: " + detail_;
    case Kind::RelativeUnixPath: return "Unix endpoint path must be absolute: " + detail_;
    case Kind::InvalidNamedPipe: return "invalid Windows named-pipe endpoint: " + detail_;
    case Kind::UnsupportedScheme: return "unsupported KIV API endpoint scheme: " + detail_;
  }
  return {};
}

kiv::base::Result<ConnectEndpoint, EndpointParseError> ConnectEndpoint::from_str(std::string_view text) {
  constexpr std::string_view unix_prefix = "unix://";
  if (text.substr(0, unix_prefix.size()) == unix_prefix) {
    std::string_view path = text.substr(unix_prefix.size());
    if (path.empty() || path.front() != '/') return err(EndpointParseError(Kind::RelativeUnixPath, std::string(text)));
    return ConnectEndpoint(Unix{std::string(path)});
  }
  constexpr std::string_view pipe_prefix = "npipe://./pipe/";
  if (text.substr(0, pipe_prefix.size()) == pipe_prefix) {
    std::string_view name = text.substr(pipe_prefix.size());
    bool valid = !name.empty();
    for (char c : name) valid = valid && named_pipe_character(static_cast<unsigned char>(c));
    if (valid) return err(EndpointParseError(Kind::UnsupportedScheme, "npipe"));
    return err(EndpointParseError(Kind::InvalidNamedPipe, std::string(text)));
  }
  if (text.empty()) return err(EndpointParseError(Kind::InvalidUri, "empty string"));
  if (text.size() > 65534) return err(EndpointParseError(Kind::InvalidUri, "uri too long"));
  for (char c : text)
    if (!uri_character(static_cast<unsigned char>(c))) return err(EndpointParseError(Kind::InvalidUri, "invalid uri character"));

  auto separator = text.find("://");
  if (separator == std::string_view::npos) {
    // The request-target forms: a bare path or a bare authority.
    if (text.front() == '/') return err(EndpointParseError(Kind::UnsupportedScheme, ""));
    if (text.find('/') != std::string_view::npos || text.find('?') != std::string_view::npos)
      return err(EndpointParseError(Kind::InvalidUri, "invalid format"));
    if (auto fault = authority_fault(text)) return err(EndpointParseError(Kind::InvalidUri, *fault));
    return err(EndpointParseError(Kind::UnsupportedScheme, ""));
  }
  std::string scheme(text.substr(0, separator));
  if (scheme.empty()) return err(EndpointParseError(Kind::InvalidUri, "invalid format"));
  if (lower(scheme) == "http" || lower(scheme) == "https") scheme = lower(scheme);
  std::string_view rest = text.substr(separator + 3);
  auto authority_end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view tail = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  if (!authority.empty())
    if (auto fault = authority_fault(authority)) return err(EndpointParseError(Kind::InvalidUri, *fault));
  if (scheme != "http") return err(EndpointParseError(Kind::UnsupportedScheme, scheme));
  std::string_view host = authority.substr(authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1);
  if (authority.empty() || host.empty() || host.front() == ':')
    return err(EndpointParseError(Kind::InvalidUri, "TCP endpoint omitted host"));
  if (!(tail.empty() || tail == "/"))
    return err(EndpointParseError(Kind::InvalidUri, "TCP endpoint must not include a path or query"));
  return ConnectEndpoint(Tcp{std::string(authority)});
}

std::string ConnectEndpoint::to_string() const {
  if (const auto* unix_form = std::get_if<Unix>(&form_)) return "unix://" + unix_form->path;
  return "http://" + std::get<Tcp>(form_).authority;
}

}  // namespace kiv::endpoint
