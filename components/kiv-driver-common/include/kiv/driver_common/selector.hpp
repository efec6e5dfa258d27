#pragma once
// Which window an operation wants: matched against observed windows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kiv::driver_common {

// How a selector compares a text: byte for byte, case-sensitive, nothing
// trimmed.
struct TextMatcher {
  enum class Mode : std::uint8_t {
    Exact,     // the observed text equals `text`
    Contains,  // the observed text contains `text`; an empty `text` matches all
  };
  Mode mode = Mode::Exact;
  std::string text;

  static TextMatcher exact(std::string text) { return {Mode::Exact, std::move(text)}; }
  static TextMatcher contains(std::string text) { return {Mode::Contains, std::move(text)}; }

  bool matches(std::string_view observed) const {
    return mode == Mode::Exact ? observed == text : observed.find(text) != std::string_view::npos;
  }

  friend bool operator==(const TextMatcher&, const TextMatcher&) = default;
};

// Which application a window must belong to.
struct AppSelector {
  std::optional<TextMatcher> bundle_id;
  std::optional<TextMatcher> name;
  std::optional<std::uint32_t> process_id;
  bool frontmost = false;
  friend bool operator==(const AppSelector&, const AppSelector&) = default;
};

struct WindowSelector {
  std::optional<TextMatcher> title;
  std::optional<AppSelector> app;
  bool main_visible = false;  // pick the application's main visible window
  friend bool operator==(const WindowSelector&, const WindowSelector&) = default;
};

}  // namespace kiv::driver_common
