#pragma once
// Exact path matching over route templates: a literal segment matches
// itself, a "{name}" segment any non-empty segment, whose value is
// percent-decoded; literal templates win over ones with values.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiv/http/exchange.hpp"

namespace kiv::api_server {

// The decoded path values, by name, in path order.
using PathValues = std::vector<std::pair<std::string, std::string>>;
using PathHandler = std::function<void(std::shared_ptr<kiv::http::Exchange>, PathValues)>;

class PathRouter {
 public:
  void add(std::string_view method, std::string_view path_template, PathHandler handler);
  void set_fallback(kiv::http::Route fallback) { fallback_ = std::move(fallback); }

  // A path no template has goes to the fallback; a path one has, with
  // another method, gets 405 with `allow` and a problem document
  // ("method_not_allowed"); a path value that is not
  // UTF-8 once decoded gets 400 "Invalid URL: Invalid UTF-8 in `{name}`".
  void route(const std::shared_ptr<kiv::http::Exchange>& exchange) const;

 private:
  struct Entry {
    std::string method;
    std::string path_template;
    std::vector<std::string> segments;
    bool literal = true;
    PathHandler handler;
  };
  static bool matches(const Entry& entry, const std::vector<std::string_view>& segments);

  std::vector<Entry> entries_;
  // The templates' first segments: a path that begins otherwise (a gRPC
  // method's, mostly) goes to the fallback without being split.
  std::vector<std::string> first_segments_;
  bool value_first_ = false;  // some template begins with a value
  kiv::http::Route fallback_;
};

}  // namespace kiv::api_server
