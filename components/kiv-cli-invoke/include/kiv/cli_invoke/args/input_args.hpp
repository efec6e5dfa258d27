#pragma once
// Argument records of the input.* commands.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/cli_invoke/target.hpp"

namespace kiv::cli_invoke {

// Coordinate basis of input.clickPoint: "screen", "window", "display".
enum class RelativeToArg { Screen, Window, Display };
// "background-only", "background-preferred", "foreground-preferred".
enum class InputPolicyArg { BackgroundOnly, BackgroundPreferred, ForegroundPreferred };

std::string_view variant_name(RelativeToArg value);
std::string_view variant_name(InputPolicyArg value);

struct FocusTextArgs {
  std::string query{};
  bool operator==(const FocusTextArgs&) const = default;
};

struct AxFocusTextArgs {
  std::string query{};
  bool operator==(const AxFocusTextArgs&) const = default;
};

struct TypeTextArgs {
  std::optional<InputPolicyArg> input_policy{};
  std::string text{};
  bool operator==(const TypeTextArgs&) const = default;
};

struct PasteTextArgs {
  std::optional<InputPolicyArg> input_policy{};
  std::string text{};
  bool operator==(const PasteTextArgs&) const = default;
};

struct PressKeyArgs {
  std::string key{};
  std::optional<InputPolicyArg> input_policy{};
  std::optional<std::uint32_t> count{};
  std::optional<std::uint64_t> interval_ms{};
  bool operator==(const PressKeyArgs&) const = default;
};

struct PressKeysArgs {
  std::vector<std::string> keys{};
  std::optional<InputPolicyArg> input_policy{};
  std::optional<std::uint32_t> count{};
  std::optional<std::uint64_t> interval_ms{};
  bool operator==(const PressKeysArgs&) const = default;
};

struct InputKeyboardArgs {
  std::string actions{};  // JSON keyboard action list, read by the command itself
  std::optional<InputPolicyArg> input_policy{};
  bool operator==(const InputKeyboardArgs&) const = default;
};

struct MoveMouseArgs {
  double x = 0;
  double y = 0;
  bool operator==(const MoveMouseArgs&) const = default;
};

struct ClickPointArgs {
  double x = 0;
  double y = 0;
  std::optional<RelativeToArg> relative_to{};
  bool normalized = false;
  std::optional<std::string> title{};
  std::optional<InputPolicyArg> input_policy{};
  std::optional<std::uint8_t> click_count{};  // 1..=255
  std::optional<std::uint64_t> click_interval_ms{};
  bool operator==(const ClickPointArgs&) const = default;

  // The coordinate basis for `target`, after every argument check in order;
  // the first failing check's message otherwise.
  kiv::base::Result<RelativeToArg, std::string> basis(const std::optional<ExecutionTarget>& target) const;
};

}  // namespace kiv::cli_invoke
