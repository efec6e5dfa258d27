// Accessibility tree capture and focus by observed path.

#include <algorithm>
#include <map>
#include <utility>

#include "kiv/driver_macos/accessibility_api.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "native/ax_common.hpp"
#include "native/failure_forms.hpp"
#include "native/helpers.hpp"
#include "native/window_common.hpp"

namespace kiv::driver_macos::native {

namespace {

// A tree that refers back to its own ancestors would otherwise be walked
// until the depth limit; no real window has this many elements.
constexpr std::size_t kMaxCapturedNodes = 100000;

struct PendingNode {
  AxElement element;
  std::int64_t depth = 0;
  std::string path;
};

void appendNode(NativeAxTreeResponse& response, const PendingNode& node, const AxAttributes& attributes) {
  response.x_values.push_back(nativeRound(attributes.frame.x));
  response.y_values.push_back(nativeRound(attributes.frame.y));
  response.width_values.push_back(nativeRound(attributes.frame.width));
  response.height_values.push_back(nativeRound(attributes.frame.height));
  response.depths.push_back(node.depth);
  response.paths.push_back(node.path);
  response.roles.push_back(attributes.role);
  response.subroles.push_back(attributes.subrole);
  response.titles.push_back(attributes.title);
  response.descriptions.push_back(attributes.description);
  response.helps.push_back(attributes.help);
  response.identifiers.push_back(attributes.identifier);
  response.placeholders.push_back(attributes.placeholder);
  response.values.push_back(attributes.value);
  response.focused_values.push_back(attributes.focused);
  response.enabled_values.push_back(attributes.enabled);
  response.showing_values.push_back(attributes.showing);
}

// Depth first, in pre-order; a child's path carries its position in the
// full children list, so positions stay true when children are cut off.
// A label names the path of the element it labels, when that was captured.
void walkTree(Accessibility& accessibility, const AxElement& root, std::int64_t max_depth, std::int64_t max_children,
              NativeAxTreeResponse& response) {
  std::map<std::pair<std::string, std::string>, std::string> path_of;
  std::vector<AxElement> labelled;
  std::vector<PendingNode> pending{PendingNode{root, 0, "0"}};
  while (!pending.empty() && response.paths.size() < kMaxCapturedNodes) {
    PendingNode node = std::move(pending.back());
    pending.pop_back();
    AxAttributes attributes = axSanitizedAttributes(accessibility, node.element);
    appendNode(response, node, attributes);
    path_of.emplace(std::pair{node.element.owner, node.element.object}, node.path);
    labelled.push_back(std::move(attributes.labelled));
    if (node.depth >= max_depth) continue;
    auto children = accessibility.children(node.element);
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(max_children, 0));
    const std::size_t kept = std::min(children.size(), limit);
    for (std::size_t i = kept; i-- > 0;) {
      pending.push_back(PendingNode{std::move(children[i]), node.depth + 1, node.path + "." + std::to_string(i)});
    }
  }
  for (const AxElement& element : labelled) {
    auto found = element.empty() ? path_of.end() : path_of.find({element.owner, element.object});
    response.labelled_paths.push_back(found == path_of.end() ? std::string() : found->second);
  }
}

NativeAxFocusResponse failedFocus(std::string message, std::string recovery_hint) {
  NativeAxFocusResponse response;
  response.error_message = std::move(message);
  response.recovery_hint = std::move(recovery_hint);
  return response;
}

}  // namespace

NativeAxTreeResponse emptyAxTreeResponse(std::string message, std::string recovery_hint) {
  NativeAxTreeResponse response;
  response.observed_at = nativeNowIso8601();
  response.error_message = std::move(message);
  response.recovery_hint = std::move(recovery_hint);
  return response;
}

NativeAxTreeResponse capture_ax_tree(NativeAxTreeRequest request) {
  auto platform = current_platform();
  if (!platform) return emptyAxTreeResponse(std::string(kNoPlatformMessage), std::string(kNoPlatformRecovery));
  auto& accessibility = platform->accessibility();

  const std::string query = nativeTrim(nativeAsciiLower(request.app));
  auto target = axTargetApp(accessibility, query);
  if (!target.ok()) return emptyAxTreeResponse(target.error().message, target.error().recovery_hint);
  if (!*target) {
    return emptyAxTreeResponse(std::string(accessibility::kNoAxApplication),
                               "activate the target app or pass a matching app name or bundle id");
  }
  const AxApplication& application = **target;

  NativeAxTreeResponse response;
  walkTree(accessibility, axRoot(accessibility, application.pid), request.max_depth, request.max_children, response);
  // The walk lists the root first.
  response.window_title = response.titles.front();
  response.root_role = response.roles.front();

  response.observed_at = nativeNowIso8601();
  response.app_name = nativeSanitize(application.identity.name);
  response.bundle_id = nativeSanitize(application.identity.bundle_id);
  response.pid = application.pid;
  return response;
}

NativeAxFocusResponse set_ax_focused(NativeAxFocusRequest request) {
  auto platform = current_platform();
  if (!platform) return failedFocus(std::string(kNoPlatformMessage), std::string(kNoPlatformRecovery));

  auto resolved = axResolveObservedPath(platform->accessibility(), request.pid, request.path, request.expected_role,
                                        kAxFocusWording, /*requireTrustedProcess=*/true);
  if (auto* failure = std::get_if<AxPathResolutionFailure>(&resolved)) {
    return failedFocus(std::move(failure->message), std::move(failure->recovery));
  }
  const auto& element = std::get<AxResolvedElement>(resolved);
  const AxAttributes& attributes = element.attributes;

  NativeAxFocusResponse response;
  response.was_already_focused = attributes.focused;
  if (!response.was_already_focused) {
    auto focused = platform->accessibility().set_focused(element.element);
    if (!focused.ok()) {
      return failedFocus("AXUIElementSetAttributeValue(kAXFocusedAttribute) returned " +
                             std::to_string(axErrorCodeFor(focused.error())) + " on role " + attributes.role +
                             " at path " + request.path,
                         "the element may not accept programmatic focus; verify the AX subtree exposes AXFocused "
                         "as settable, or fall back to debug.focusTextInput");
    }
  }
  response.set_attribute = "AXFocused";
  response.role = attributes.role;
  response.subrole = attributes.subrole;
  response.title = attributes.title;
  response.description = attributes.description;
  response.identifier = attributes.identifier;
  response.placeholder = attributes.placeholder;
  response.x = nativeRound(attributes.frame.x);
  response.y = nativeRound(attributes.frame.y);
  response.width = nativeRound(attributes.frame.width);
  response.height = nativeRound(attributes.frame.height);
  return response;
}

}  // namespace kiv::driver_macos::native
