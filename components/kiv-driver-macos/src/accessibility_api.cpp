// Focusing a text input through the accessibility tree.

#include "kiv/driver_macos/accessibility_api.hpp"

#include <algorithm>
#include <limits>
#include <variant>

#include "kiv/base/quote.hpp"
#include "kiv/driver_common/text.hpp"
#include "kiv/driver_macos/native_call.hpp"

namespace kiv::driver_macos::accessibility {

using kiv::driver_common::DriverError;
using kiv::driver_common::to_unicode_lowercase;
using kiv::driver_common::trim_unicode_whitespace;
using types::ObservedAxNode;
using types::ObservedAxTreeSnapshot;

namespace {

constexpr const char* kConversionFailure = "out of range integral type conversion attempted";

bool visible(const ObservedAxNode& node) { return node.width > 0 && node.height > 0; }
bool usable(const ObservedAxNode& node) { return node.enabled && node.showing; }

// The element a match stands for: the one it labels, when it is a label.
const ObservedAxNode& stood_for(const ObservedAxNode& node, std::span<const ObservedAxNode> nodes) {
  if (node.labelled_path.empty()) return node;
  auto target = std::find_if(nodes.begin(), nodes.end(),
                             [&](const ObservedAxNode& n) { return n.path == node.labelled_path; });
  return target == nodes.end() ? node : *target;
}

// "is not enabled", "is not showing", or both, for a node that is unusable.
std::string unusable_reason(bool disabled, bool hidden) {
  if (disabled && hidden) return "is not enabled or not showing";
  return disabled ? "is not enabled" : "is not showing";
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool contains(std::string_view message, std::string_view words) { return message.find(words) != std::string_view::npos; }

AccessibilityCalls with_bridge(AccessibilityCalls calls) {
  if (!calls.capture_ax_tree) calls.capture_ax_tree = [](native::NativeAxTreeRequest r) { return bridge::capture_ax_tree(r); };
  if (!calls.set_ax_focused) calls.set_ax_focused = [](native::NativeAxFocusRequest r) { return bridge::set_ax_focused(r); };
  return calls;
}

}  // namespace

kiv::base::Result<ObservedAxTreeSnapshot, std::string> decode_ax_tree_response(native::NativeAxTreeResponse response) {
  if (response.error_message) {
    return kiv::base::err(native::error::native_driver_error("capture_ax_tree", std::move(response.error_message),
                                                             std::move(response.recovery_hint))
                              .to_string());
  }
  const std::size_t n = response.depths.size();
  const std::size_t lengths[] = {response.paths.size(),        response.roles.size(),       response.subroles.size(),
                                 response.titles.size(),       response.descriptions.size(), response.helps.size(),
                                 response.identifiers.size(),  response.placeholders.size(), response.values.size(),
                                 response.focused_values.size(), response.x_values.size(),  response.y_values.size(),
                                 response.width_values.size(), response.height_values.size(),
                                 response.enabled_values.size(), response.showing_values.size(),
                                 response.labelled_paths.size()};
  for (std::size_t length : lengths) {
    if (length != n) return kiv::base::err(std::string("native AX tree response had mismatched AX node vector lengths"));
  }
  ObservedAxTreeSnapshot snapshot;
  for (std::size_t i = 0; i < n; ++i) {
    if (response.depths[i] < 0) {
      return kiv::base::err("native AX tree response had invalid depth " + std::to_string(response.depths[i]) + ": " +
                            kConversionFailure);
    }
    snapshot.nodes.push_back(ObservedAxNode{
        response.paths[i], response.roles[i], response.subroles[i], response.titles[i], response.descriptions[i],
        response.helps[i], response.identifiers[i], response.placeholders[i], response.values[i],
        static_cast<std::uint64_t>(response.depths[i]), response.x_values[i], response.y_values[i],
        response.width_values[i], response.height_values[i], response.focused_values[i], response.enabled_values[i],
        response.showing_values[i], response.labelled_paths[i]});
  }
  if (snapshot.nodes.empty()) return kiv::base::err(std::string("AX tree report contained no nodes"));
  if (response.pid < std::numeric_limits<std::int32_t>::min() || response.pid > std::numeric_limits<std::int32_t>::max()) {
    return kiv::base::err("native AX tree response had invalid pid " + std::to_string(response.pid) + ": " +
                          kConversionFailure);
  }
  snapshot.observed_at = std::move(response.observed_at);
  snapshot.app_name = std::move(response.app_name);
  snapshot.bundle_id = std::move(response.bundle_id);
  snapshot.window_title = std::move(response.window_title);
  snapshot.root_role = std::move(response.root_role);
  snapshot.pid = static_cast<std::int32_t>(response.pid);
  return snapshot;
}

AxNodeMatch score_ax_node_match(const ObservedAxNode& node, std::string_view query) {
  if (query.empty()) return {};
  const std::pair<const std::string*, std::int64_t> attributes[] = {
      {&node.title, 80},      {&node.description, 72}, {&node.help, 56},
      {&node.identifier, 40}, {&node.placeholder, 64}, {&node.value, 24}};
  std::int64_t score = 0;
  for (const auto& [text, weight] : attributes) {
    const std::string lowered = to_unicode_lowercase(trim_unicode_whitespace(*text));
    if (lowered.empty() || lowered.find(query) == std::string::npos) continue;
    score += weight;
    if (lowered == query) score += 20;
  }
  if (score == 0) return {};
  if (node.role == "AXTextField" || node.subrole == "AXSearchField") score += 24;
  if (node.role == "AXLink") score += 18;
  if (node.role == "AXButton") score += 18;
  if (node.role == "AXUnknown") score += 8;
  score -= static_cast<std::int64_t>(std::min<std::uint64_t>(node.depth, std::numeric_limits<std::int64_t>::max()));
  return {true, score};
}

std::optional<ObservedAxNode> select_focus_node(std::span<const ObservedAxNode> nodes, std::string_view query,
                                                const std::optional<std::string>& expected_role) {
  const std::string lowered = to_unicode_lowercase(query);
  std::string_view role;
  if (expected_role) role = trim_unicode_whitespace(*expected_role);
  std::vector<std::pair<const ObservedAxNode*, std::int64_t>> candidates;
  for (const ObservedAxNode& node : nodes) {
    if (!visible(node)) continue;
    AxNodeMatch match = score_ax_node_match(node, lowered);
    if (!match.matches) continue;
    const ObservedAxNode& target = stood_for(node, nodes);
    if (!usable(target)) continue;
    if (!role.empty() && !equal_ignoring_ascii_case(target.role, role)) continue;
    candidates.emplace_back(&target, match.score);
  }
  if (candidates.empty()) return std::nullopt;
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return *candidates.front().first;
}

std::optional<ObservedAxNode> find_best_ax_node(const ObservedAxTreeSnapshot& snapshot, std::string_view query) {
  const std::string lowered = to_unicode_lowercase(trim_unicode_whitespace(query));
  const ObservedAxNode* best = nullptr;
  std::int64_t best_score = 0;
  for (const ObservedAxNode& node : snapshot.nodes) {
    if (!visible(node)) continue;
    AxNodeMatch match = score_ax_node_match(node, lowered);
    if (!match.matches) continue;
    const ObservedAxNode& target = stood_for(node, snapshot.nodes);
    if (!usable(target)) continue;
    if (!best || match.score >= best_score) {
      best = &target;
      best_score = match.score;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

std::optional<std::string> unusable_matches(std::span<const ObservedAxNode> nodes, std::string_view query) {
  const std::string lowered = to_unicode_lowercase(trim_unicode_whitespace(query));
  bool disabled = false, hidden = false;
  for (const ObservedAxNode& node : nodes) {
    if (!visible(node) || !score_ax_node_match(node, lowered).matches) continue;
    const ObservedAxNode& target = stood_for(node, nodes);
    if (usable(target)) return std::nullopt;
    disabled = disabled || !target.enabled;
    hidden = hidden || !target.showing;
  }
  if (!disabled && !hidden) return std::nullopt;
  return unusable_reason(disabled, hidden);
}

kiv::base::Result<native::NativeAxFocusResponse, DriverError> decode_ax_focus_response(
    native::NativeAxFocusResponse response) {
  if (!response.error_message) return response;
  const std::string message = *response.error_message;
  const std::optional<std::string> hint = response.recovery_hint;
  const std::string lowered = to_unicode_lowercase(message);
  if (contains(lowered, "must begin with 0") || contains(lowered, "is not a non-negative integer")) {
    return kiv::base::err(DriverError::invalid_input(native::tree::join_recovery(message, hint)));
  }
  if (contains(lowered, "permission") || contains(lowered, "accessibility")) {
    return kiv::base::err(DriverError::permission_denied("accessibility", message, hint));
  }
  if (contains(lowered, "expected role")) return kiv::base::err(DriverError::role_mismatch(message, hint));
  if (contains(lowered, "is out of range") || contains(lowered, "tree likely shifted") ||
      contains(lowered, "could not resolve target")) {
    return kiv::base::err(DriverError::stale_observation(message, hint));
  }
  return kiv::base::err(DriverError::backend(native::tree::join_recovery(message, hint)));
}

kiv::base::Result<kiv::driver_common::InputActionResult, DriverError> focus_node_path(std::int32_t pid,
                                                                                      const std::string& path,
                                                                                      const std::string& role,
                                                                                      const AccessibilityCalls& calls) {
  const AccessibilityCalls filled = with_bridge(calls);
  auto focused = decode_ax_focus_response(filled.set_ax_focused(native::NativeAxFocusRequest{pid, path, role}));
  if (!focused) return kiv::base::err(std::move(focused).error());
  using kiv::driver_common::InputDeliveryPath;
  kiv::driver_common::InputActionResult result = kiv::driver_common::InputActionResult::single_success(
      InputDeliveryPath::AxFocus);
  result.attempts.front().message = "focused AX path " + path + " role " + role;
  result.focus_disturbance = kiv::driver_common::DisturbanceLevel::Temporary;
  return result;
}

kiv::base::Result<kiv::driver_common::AxFocusResult, DriverError> focus_text(
    const kiv::driver_common::FocusTextOptions& options, const AccessibilityCalls& calls) {
  if (auto valid = options.validate(); !valid) return kiv::base::err(std::move(valid).error());
  const AccessibilityCalls filled = with_bridge(calls);
  const std::string app(trim_unicode_whitespace(options.app));
  auto captured = filled.capture_ax_tree(native::NativeAxTreeRequest{app, kFocusTreeDepth, kFocusTreeChildren});
  // An application that does not run (or is not on the accessibility bus) is
  // the caller's mistake, not the desktop's failure.
  if (captured.error_message == kNoAxApplication) {
    return kiv::base::err(DriverError::not_found("accessible application " + kiv::base::debug_quote(app)));
  }
  auto snapshot = decode_ax_tree_response(std::move(captured));
  if (!snapshot) return kiv::base::err(DriverError::backend(std::move(snapshot).error()));

  std::string query, path;
  if (const auto* by_path = std::get_if<kiv::driver_common::FocusTextOptions::Path>(&options.selector)) {
    path = trim_unicode_whitespace(by_path->text);
  } else {
    query = trim_unicode_whitespace(std::get<kiv::driver_common::FocusTextOptions::Query>(options.selector).text);
  }
  std::optional<ObservedAxNode> node;
  if (!path.empty()) {
    auto found = std::find_if(snapshot->nodes.begin(), snapshot->nodes.end(),
                              [&](const ObservedAxNode& n) { return n.path == path; });
    if (found == snapshot->nodes.end()) return kiv::base::err(DriverError::not_found("AX candidate path " + path));
    if (!usable(*found)) {
      return kiv::base::err(DriverError::invalid_input("AX candidate path " + path + " " +
                                                       unusable_reason(!found->enabled, !found->showing)));
    }
    node = *found;
  } else if (!query.empty()) {
    node = select_focus_node(snapshot->nodes, query, options.expected_role);
    if (!node) node = find_best_ax_node(*snapshot, query);
    if (!node) {
      if (auto why = unusable_matches(snapshot->nodes, query)) {
        return kiv::base::err(DriverError::invalid_input("AX text node matching query " + query + " " + *why));
      }
      return kiv::base::err(DriverError::not_found("AX text node matching query " + query));
    }
  } else {
    return kiv::base::err(DriverError::invalid_input("accessibility.focus_text requires a non-empty query or AX path"));
  }

  std::string role;
  if (!trim_unicode_whitespace(node->role).empty()) {
    role = node->role;
  } else if (options.expected_role) {
    role = *options.expected_role;
  }
  auto delivered = focus_node_path(snapshot->pid, node->path, role, filled);
  if (!delivered) return kiv::base::err(std::move(delivered).error());
  return kiv::driver_common::AxFocusResult{app,         snapshot->pid, node->path, role, node->title,
                                           node->value, query,         std::move(*delivered)};
}

}  // namespace kiv::driver_macos::accessibility
