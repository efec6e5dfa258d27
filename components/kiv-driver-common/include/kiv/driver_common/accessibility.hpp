#pragma once
// Focusing one text control through the accessibility tree.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "kiv/base/json.hpp"
#include "kiv/base/result.hpp"
#include "kiv/driver_common/delivery.hpp"
#include "kiv/driver_common/error.hpp"

namespace kiv::driver_common {

struct FocusTextOptions {
  // A text to search the tree for.
  struct Query {
    std::string text;
    friend bool operator==(const Query&, const Query&) = default;
  };
  // An exact path from a current tree observation.
  struct Path {
    std::string text;
    friend bool operator==(const Path&, const Path&) = default;
  };

  std::variant<Query, Path> selector;
  std::string app;  // application name or bundle identifier
  std::optional<std::string> expected_role;

  // Checks, in order: a blank app, a blank query or path, a blank expected
  // role when one is supplied; each is InvalidInput. Trims nothing.
  kiv::base::Status<DriverError> validate() const;

  friend bool operator==(const FocusTextOptions&, const FocusTextOptions&) = default;
};

// What focusing did.
struct AxFocusResult {
  std::string app;  // the request's application text, trimmed
  std::int32_t pid = 0;
  std::string path;  // of the focused element
  std::string role;
  std::string title;
  std::string value;
  std::string query;  // trimmed; empty when a path selected the element
  InputActionResult input_action_result;
  friend bool operator==(const AxFocusResult&, const AxFocusResult&) = default;
};

// Fields in declaration order.
void to_json(kiv::base::Json& out, const AxFocusResult& result);

}  // namespace kiv::driver_common
