// RFC 3986 parsing of absolute http URIs and of the bare-authority and
// bare-path request-target forms.
#include <cctype>

#include "kiv/endpoint/uri.hpp"

namespace kiv::endpoint {
namespace {

using kiv::base::err;

constexpr std::size_t kMaxUriLength = 65'534;

bool is_unreserved(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
}

bool is_sub_delim(char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

// Bytes that may appear anywhere in a URI text.
bool is_uri_byte(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
      return false;
    default:
      return true;
  }
}

bool valid_percent_escapes(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size()) return false;
    if (std::isxdigit(static_cast<unsigned char>(text[i + 1])) == 0 ||
        std::isxdigit(static_cast<unsigned char>(text[i + 2])) == 0) {
      return false;
    }
    i += 2;
  }
  return true;
}

bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || std::isalpha(static_cast<unsigned char>(scheme[0])) == 0) return false;
  for (char c : scheme) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool valid_reg_name(std::string_view host) {
  for (char c : host) {
    if (!is_unreserved(c) && !is_sub_delim(c) && c != '%') return false;
  }
  return valid_percent_escapes(host);
}

bool valid_ip_literal(std::string_view host) {
  // "[" IPv6address / IPvFuture "]", checked for its characters only.
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  std::string_view inner = host.substr(1, host.size() - 2);
  bool colon = false;
  for (char c : inner) {
    if (c == ':') colon = true;
    else if (std::isxdigit(static_cast<unsigned char>(c)) == 0 && c != '.') return false;
  }
  return colon;
}

kiv::base::Result<Authority, std::string> parse_authority(std::string_view text) {
  Authority authority;
  std::string_view rest = text;
  if (auto at = rest.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = rest.substr(0, at);
    for (char c : userinfo) {
      if (!is_unreserved(c) && !is_sub_delim(c) && c != '%' && c != ':') return err(std::string("invalid authority"));
    }
    if (!valid_percent_escapes(userinfo)) return err(std::string("invalid authority"));
    authority.userinfo = std::string(userinfo);
    rest = rest.substr(at + 1);
  }
  std::string_view host = rest;
  std::optional<std::string_view> port;
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return err(std::string("invalid authority"));
    host = rest.substr(0, close + 1);
    std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return err(std::string("invalid authority"));
      port = after.substr(1);
    }
    if (!valid_ip_literal(host)) return err(std::string("invalid authority"));
  } else {
    if (auto colon = rest.rfind(':'); colon != std::string_view::npos) {
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
    }
    if (host.find(':') != std::string_view::npos || !valid_reg_name(host)) return err(std::string("invalid authority"));
  }
  if (port) {
    if (port->empty() || port->size() > 5) return err(std::string("invalid port"));
    std::uint32_t number = 0;
    for (char c : *port) {
      if (std::isdigit(static_cast<unsigned char>(c)) == 0) return err(std::string("invalid port"));
      number = number * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (number > 65'535) return err(std::string("invalid port"));
    authority.port = std::string(*port);
  }
  authority.host = std::string(host);
  return authority;
}

// Splits "path?query" (or "?query").
void split_path(std::string_view rest, ParsedUri& uri) {
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    uri.path = std::string(rest.substr(0, q));
    uri.query = std::string(rest.substr(q + 1));
  } else {
    uri.path = std::string(rest);
  }
}

}  // namespace

std::string Authority::host_port() const { return port ? host + ":" + *port : host; }

std::string Authority::to_string() const { return userinfo ? *userinfo + "@" + host_port() : host_port(); }

kiv::base::Result<ParsedUri, std::string> parse_uri(std::string_view text) {
  if (text.empty()) return err(std::string("empty string"));
  if (text.size() > kMaxUriLength) return err(std::string("uri too long"));
  for (char c : text) {
    if (!is_uri_byte(static_cast<unsigned char>(c)) || c == '#') return err(std::string("invalid uri character"));
  }
  ParsedUri uri;
  if (text.front() == '/') {  // a bare path
    if (!valid_percent_escapes(text)) return err(std::string("invalid format"));
    split_path(text, uri);
    return uri;
  }
  std::string_view rest = text;
  if (auto sep = text.find("://"); sep != std::string_view::npos) {
    std::string_view scheme = text.substr(0, sep);
    if (!valid_scheme(scheme)) return err(std::string("invalid format"));
    if (equals_ignoring_case(scheme, "http")) uri.scheme = "http";
    else if (equals_ignoring_case(scheme, "https")) uri.scheme = "https";
    else uri.scheme = std::string(scheme);
    rest = text.substr(sep + 3);
  } else {
    // A bare authority: nothing but host and port.
    if (rest.find_first_of("/?@") != std::string_view::npos) return err(std::string("invalid format"));
  }
  std::size_t end = rest.find_first_of("/?");
  std::string_view authority_text = rest.substr(0, end);
  if (!authority_text.empty()) {
    auto authority = parse_authority(authority_text);
    if (!authority) return err(std::move(authority).error());
    uri.authority = std::move(authority).value();
  } else if (uri.scheme.empty()) {
    return err(std::string("invalid format"));
  }
  if (end != std::string_view::npos) {
    std::string_view tail = rest.substr(end);
    if (!valid_percent_escapes(tail)) return err(std::string("invalid format"));
    split_path(tail, uri);
  }
  return uri;
}

}  // namespace kiv::endpoint
