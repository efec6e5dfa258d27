// Accessibility actions and node inspection by observed path.

#include "kiv/driver_macos/native/platform_access.hpp"
#include "native/ax_common.hpp"
#include "native/helpers.hpp"
#include "native/window_common.hpp"

namespace kiv::driver_macos::native {

namespace {

using kiv::platform::AxChildList;

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? "," : "") + names[i];
  return out;
}

NativeAxActionResponse failedAction(std::string message, std::string recovery_hint) {
  NativeAxActionResponse response;
  response.error_message = std::move(message);
  response.recovery_hint = std::move(recovery_hint);
  return response;
}

NativeAxNodeInspectionResponse failedInspection(std::string message, std::string recovery_hint) {
  NativeAxNodeInspectionResponse response;
  response.error_message = std::move(message);
  response.recovery_hint = std::move(recovery_hint);
  return response;
}

constexpr const char* kInspectionRecovery =
    "verify Accessibility permission and retry the inspection against a fresh AX tree";

std::string axErrorText(const kiv::platform::Error& error) {
  return "AX error " + std::to_string(axErrorCodeFor(error));
}

struct InspectedList {
  AxChildList list;
  const char* attribute;
  std::int64_t NativeAxNodeInspectionResponse::*count;
};

constexpr InspectedList kInspectedLists[] = {
    {AxChildList::children, "AXChildren", &NativeAxNodeInspectionResponse::children_count},
    {AxChildList::visible_children, "AXVisibleChildren", &NativeAxNodeInspectionResponse::visible_children_count},
    {AxChildList::contents, "AXContents", &NativeAxNodeInspectionResponse::contents_count},
    {AxChildList::navigation_order, "AXChildrenInNavigationOrder",
     &NativeAxNodeInspectionResponse::navigation_children_count},
};

}  // namespace

NativeAxActionResponse perform_ax_action(NativeAxActionRequest request) {
  auto platform = current_platform();
  if (!platform) return failedAction(std::string(kNoPlatformMessage), std::string(kNoPlatformRecovery));
  auto& accessibility = platform->accessibility();

  auto resolved =
      axResolveObservedPath(accessibility, request.pid, request.path, request.expected_role, kAxActionWording);
  if (auto* failure = std::get_if<AxPathResolutionFailure>(&resolved)) {
    return failedAction(std::move(failure->message), std::move(failure->recovery));
  }
  const auto& element = std::get<AxResolvedElement>(resolved);

  NativeAxActionResponse response;
  response.role = element.attributes.role;
  response.subrole = element.attributes.subrole;
  response.title = element.attributes.title;
  response.description = element.attributes.description;
  response.identifier = element.attributes.identifier;
  auto names = accessibility.action_names(element.element);
  const std::vector<std::string> actions = names.ok() ? std::move(*names) : std::vector<std::string>{};
  response.available_actions = joined(actions);

  if (std::find(actions.begin(), actions.end(), request.action_name) == actions.end()) {
    response.error_message = "AX action target does not support " + request.action_name;
    response.recovery_hint = "choose a supported AX action from available_actions or match another node";
    return response;
  }
  auto performed = accessibility.perform_action(element.element, request.action_name);
  if (!performed.ok()) {
    response.error_message = "AXUIElementPerformAction(" + request.action_name + ") returned " +
                             std::to_string(axErrorCodeFor(performed.error()));
    response.recovery_hint = "verify Accessibility permission and retry against a fresh AX tree";
    return response;
  }
  response.performed_action = request.action_name;
  return response;
}

NativeAxNodeInspectionResponse inspect_ax_node(NativeAxNodeInspectionRequest request) {
  auto platform = current_platform();
  if (!platform) return failedInspection(std::string(kNoPlatformMessage), std::string(kNoPlatformRecovery));
  auto& accessibility = platform->accessibility();

  auto resolved =
      axResolveObservedPath(accessibility, request.pid, request.path, request.expected_role, kAxInspectionWording);
  if (auto* failure = std::get_if<AxPathResolutionFailure>(&resolved)) {
    return failedInspection(std::move(failure->message), std::move(failure->recovery));
  }
  const auto& element = std::get<AxResolvedElement>(resolved);
  // A process without an accessible application has no element to read.
  if (element.element.empty()) {
    return failedInspection("AX inspection could not read action names at path " + request.path + ": " +
                                axErrorText({kiv::platform::ErrorKind::not_found, "no accessible application", ""}),
                            kInspectionRecovery);
  }

  auto actions = accessibility.action_names(element.element);
  if (!actions.ok()) {
    return failedInspection("AX inspection could not read action names at path " + request.path + ": " +
                                axErrorText(actions.error()),
                            kInspectionRecovery);
  }
  auto attributes = accessibility.attribute_names(element.element);
  if (!attributes.ok()) {
    return failedInspection("AX inspection could not read attribute names at path " + request.path + ": " +
                                axErrorText(attributes.error()),
                            kInspectionRecovery);
  }
  NativeAxNodeInspectionResponse response;
  for (const auto& inspected : kInspectedLists) {
    auto count = accessibility.child_count(element.element, inspected.list);
    if (!count.ok()) {
      return failedInspection("AX inspection could not read " + std::string(inspected.attribute) + " at path " +
                                  request.path + ": " + axErrorText(count.error()),
                              kInspectionRecovery);
    }
    response.*inspected.count = count->value_or(0);
  }
  response.role = element.attributes.role;
  response.available_actions = std::move(*actions);
  response.available_attributes = std::move(*attributes);
  return response;
}

}  // namespace kiv::driver_macos::native
