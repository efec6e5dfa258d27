#pragma once
// Argument records of the window.* commands.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::cli_invoke {

// "background-only", "background-preferred", "foreground-preferred".
enum class WindowClickPolicyArg { BackgroundOnly, BackgroundPreferred, ForegroundPreferred };

std::string_view variant_name(WindowClickPolicyArg value);

struct ListWindowsArgs {
  bool operator==(const ListWindowsArgs&) const = default;
};

struct CaptureWindowArgs {
  std::optional<std::string> title{};
  bool operator==(const CaptureWindowArgs&) const = default;
};

struct FindWindowTextArgs {
  std::string query{};
  std::optional<std::string> title{};
  bool operator==(const FindWindowTextArgs&) const = default;
};

struct WaitForWindowTextArgs {
  std::string query{};
  std::optional<std::string> title{};
  bool operator==(const WaitForWindowTextArgs&) const = default;
};

struct ClickWindowTextArgs {
  std::string query{};
  std::optional<std::string> title{};
  std::uint64_t index = 0;
  std::optional<WindowClickPolicyArg> input_policy{};
  std::optional<std::uint8_t> click_count{};  // 1..=255
  std::optional<std::uint64_t> click_interval_ms{};
  bool operator==(const ClickWindowTextArgs&) const = default;
};

}  // namespace kiv::cli_invoke
