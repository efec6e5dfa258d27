// Artifact URIs: "kiv://runs/<run id>/artifacts/<artifact id>", nothing else.

#include <algorithm>
#include <cassert>
#include <cctype>
#include <optional>
#include <vector>

#include "kiv/tracing/artifact.hpp"

namespace kiv::tracing {
namespace {

constexpr std::string_view kPrefix = "kiv://runs/";
constexpr std::string_view kMiddle = "/artifacts/";

std::string uri_text(const RunId& run, const ArtifactId& artifact) {
  std::string text;
  text.reserve(kPrefix.size() + 36 + kMiddle.size() + 36);
  text += kPrefix;
  text += run.to_string();
  text += kMiddle;
  text += artifact.to_string();
  return text;
}

bool is_scheme_char(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The parts of a hierarchical URL that the checks look at.
struct UrlParts {
  std::string scheme;  // lower-cased
  std::string host;
  std::vector<std::string_view> segments;
  bool has_query = false;
  bool has_fragment = false;
};

// Splits a URL with an authority; fails for text that is no URL or whose
// URL cannot have path segments.
std::optional<UrlParts> split_url(std::string_view text) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);

  UrlParts parts;
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!is_scheme_char(text[i], i == 0)) return std::nullopt;
    parts.scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(text[i]))));
  }
  std::string_view rest = text.substr(colon + 1);

  auto hash = rest.find('#');
  if (hash != std::string_view::npos) {
    parts.has_fragment = true;
    rest = rest.substr(0, hash);
  }
  auto question = rest.find('?');
  if (question != std::string_view::npos) {
    parts.has_query = true;
    rest = rest.substr(0, question);
  }

  std::string_view path;
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    auto at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    auto port_colon = authority.rfind(':');
    if (port_colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
      std::string_view port = authority.substr(port_colon + 1);
      if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
      authority = authority.substr(0, port_colon);
    }
    parts.host = std::string(authority);
  } else if (rest.starts_with("/")) {
    path = rest;
  } else {
    return std::nullopt;  // an opaque path has no segments
  }

  if (!path.empty()) {
    path.remove_prefix(1);
    while (true) {
      auto slash = path.find('/');
      parts.segments.push_back(path.substr(0, slash));
      if (slash == std::string_view::npos) break;
      path.remove_prefix(slash + 1);
    }
  }
  return parts;
}

}  // namespace

ArtifactUri ArtifactUri::from_ids(const RunId& run, const ArtifactId& artifact) {
  auto uri = from_str(uri_text(run, artifact));
  assert(uri.ok() && "IDs form a URI");
  return std::move(uri).value();
}

base::Result<ArtifactUri, ValidationError> ArtifactUri::from_str(std::string_view text) {
  auto parts = split_url(text);
  if (!parts) return base::err(ValidationError{"artifact URI is invalid"});
  if (parts->scheme != "kiv" || parts->host != "runs" || parts->segments.size() != 3 ||
      parts->segments[1] != "artifacts" || parts->has_query || parts->has_fragment) {
    return base::err(ValidationError{"artifact URI is not canonical"});
  }
  auto run = RunId::from_str(parts->segments[0]);
  if (!run) return base::err(ValidationError{"artifact URI run ID is invalid"});
  auto artifact = ArtifactId::from_str(parts->segments[2]);
  if (!artifact) return base::err(ValidationError{"artifact URI artifact ID is invalid"});
  std::string canonical = uri_text(*run, *artifact);
  if (canonical != text) return base::err(ValidationError{"artifact URI is not canonical"});
  return ArtifactUri(*run, *artifact, std::move(canonical));
}

}  // namespace kiv::tracing
