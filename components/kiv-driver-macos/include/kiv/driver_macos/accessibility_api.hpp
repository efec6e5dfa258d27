#pragma once
// Focusing a text input through the accessibility tree: a bounded capture
// of the application's tree, one node chosen by path or by a scored text
// match, and the focus set on it.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/driver_common/accessibility.hpp"
#include "kiv/driver_common/delivery.hpp"
#include "kiv/driver_common/error.hpp"
#include "kiv/driver_macos/native/bridge.hpp"

namespace kiv::driver_macos::types {

struct ObservedAxNode {
  std::string path;  // "0" for the root, then ".<index>" per level
  std::string role;
  std::string subrole;
  std::string title;
  std::string description;
  std::string help;
  std::string identifier;
  std::string placeholder;
  std::string value;
  std::uint64_t depth = 0;
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  bool focused = false;
  bool enabled = true;
  bool showing = true;
  std::string labelled_path;  // the captured element this one is the label of; "" when none
  friend bool operator==(const ObservedAxNode&, const ObservedAxNode&) = default;
};

struct ObservedAxTreeSnapshot {
  std::string observed_at;
  std::string app_name;
  std::string bundle_id;
  std::string window_title;
  std::string root_role;
  std::int32_t pid = 0;
  std::vector<ObservedAxNode> nodes;  // depth-first, a node before its children
  friend bool operator==(const ObservedAxTreeSnapshot&, const ObservedAxTreeSnapshot&) = default;
};

}  // namespace kiv::driver_macos::types

namespace kiv::driver_macos::accessibility {

inline constexpr std::int64_t kFocusTreeDepth = 16;
inline constexpr std::int64_t kFocusTreeChildren = 64;

// The two native calls; unset members reach the bridge.
struct AccessibilityCalls {
  std::function<native::NativeAxTreeResponse(native::NativeAxTreeRequest)> capture_ax_tree;
  std::function<native::NativeAxFocusResponse(native::NativeAxFocusRequest)> set_ax_focused;
};

kiv::base::Result<types::ObservedAxTreeSnapshot, std::string> decode_ax_tree_response(
    native::NativeAxTreeResponse response);

// The native tree capture's answer when no application matches.
inline constexpr std::string_view kNoAxApplication = "could not resolve target macOS app for AX tree observation";

struct AxNodeMatch {
  bool matches = false;
  std::int64_t score = 0;
  friend bool operator==(const AxNodeMatch&, const AxNodeMatch&) = default;
};
// `query` already lower-cased.
AxNodeMatch score_ax_node_match(const types::ObservedAxNode& node, std::string_view query);

// A matching label stands for the element it labels. Elements that are
// not enabled or not showing are never chosen.

// The best visible match of the expected role (when one is given); equal
// scores keep tree order, so the first wins.
std::optional<types::ObservedAxNode> select_focus_node(std::span<const types::ObservedAxNode> nodes,
                                                       std::string_view query,
                                                       const std::optional<std::string>& expected_role);
// The fallback: any role; on equal scores the later node wins.
std::optional<types::ObservedAxNode> find_best_ax_node(const types::ObservedAxTreeSnapshot& snapshot,
                                                       std::string_view query);
// Why no element matching `query` can take the focus although some match:
// "is not enabled", "is not showing" or both; none when nothing matches.
std::optional<std::string> unusable_matches(std::span<const types::ObservedAxNode> nodes, std::string_view query);

// A focus failure classified by the words of its message.
kiv::base::Result<native::NativeAxFocusResponse, kiv::driver_common::DriverError> decode_ax_focus_response(
    native::NativeAxFocusResponse response);

kiv::base::Result<kiv::driver_common::InputActionResult, kiv::driver_common::DriverError> focus_node_path(
    std::int32_t pid, const std::string& path, const std::string& role, const AccessibilityCalls& calls);

kiv::base::Result<kiv::driver_common::AxFocusResult, kiv::driver_common::DriverError> focus_text(
    const kiv::driver_common::FocusTextOptions& options, const AccessibilityCalls& calls);

}  // namespace kiv::driver_macos::accessibility

namespace kiv::driver_macos {

class AccessibilityApi {
 public:
  AccessibilityApi() = default;
  explicit AccessibilityApi(accessibility::AccessibilityCalls calls) : calls_(std::move(calls)) {}

  kiv::base::Result<kiv::driver_common::AxFocusResult, kiv::driver_common::DriverError> focus_text(
      const kiv::driver_common::FocusTextOptions& options) const {
    return accessibility::focus_text(options, calls_);
  }

 private:
  accessibility::AccessibilityCalls calls_;
};

}  // namespace kiv::driver_macos
