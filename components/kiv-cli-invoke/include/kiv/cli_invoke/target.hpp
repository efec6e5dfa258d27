#pragma once
// Execution targets (`--target`) and the policies that say which ones a
// command accepts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/base/json.hpp"
#include "kiv/base/result.hpp"

namespace kiv::cli_invoke {

struct InvokeCommandInput;

enum class TargetPolicy : std::uint8_t {
  Forbidden = 0,
  OptionalApplication = 1,
  RequiredApplication = 2,
  OptionalKeyboard = 3,
  OptionalPoint = 4,
};

// "forbidden", "optional_application", …
std::string_view target_policy_name(TargetPolicy policy);
// The help text of `--target` for a command of this policy.
std::string_view target_policy_help(TargetPolicy policy);
void to_json(kiv::base::Json& out, TargetPolicy policy);

// Success, or the message that refuses the input's target.
kiv::base::Status<std::string> validate_target(TargetPolicy policy, const InvokeCommandInput& input);

struct ExecutionTarget {
  enum class Kind : std::uint8_t { Application = 0, Window = 1, Display = 2 };

  Kind kind = Kind::Application;
  std::string id;

  static ExecutionTarget application(std::string id) { return {Kind::Application, std::move(id)}; }
  static ExecutionTarget window(std::string id) { return {Kind::Window, std::move(id)}; }
  static ExecutionTarget display(std::string id) { return {Kind::Display, std::move(id)}; }

  // "app:<id>", "window:<id>", "display:<id>", or a bare application id.
  static kiv::base::Result<ExecutionTarget, std::string> parse(std::string_view text);

  friend bool operator==(const ExecutionTarget&, const ExecutionTarget&) = default;
};

// "app", "window", "display".
std::string_view target_kind_name(ExecutionTarget::Kind kind);

}  // namespace kiv::cli_invoke
