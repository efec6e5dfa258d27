// Accessibility tree capture, focus, actions and inspection: not provided by
// this build yet.

#include "native/failure_forms.hpp"
#include "native/not_available.hpp"

namespace kiv::driver_macos::native {

NativeAxTreeResponse emptyAxTreeResponse(std::string message, std::string recovery_hint) {
  NativeAxTreeResponse response;
  response.observed_at = nativeNowIso8601();
  response.error_message = std::move(message);
  response.recovery_hint = std::move(recovery_hint);
  return response;
}

NativeAxTreeResponse capture_ax_tree(NativeAxTreeRequest) {
  return emptyAxTreeResponse(notAvailableMessage("capture_ax_tree"), notAvailableRecovery("capture_ax_tree"));
}

NativeAxFocusResponse set_ax_focused(NativeAxFocusRequest) {
  NativeAxFocusResponse response;
  response.error_message = notAvailableMessage("set_ax_focused");
  response.recovery_hint = notAvailableRecovery("set_ax_focused");
  return response;
}

NativeAxActionResponse perform_ax_action(NativeAxActionRequest) {
  NativeAxActionResponse response;
  response.error_message = notAvailableMessage("perform_ax_action");
  response.recovery_hint = notAvailableRecovery("perform_ax_action");
  return response;
}

NativeAxNodeInspectionResponse inspect_ax_node(NativeAxNodeInspectionRequest) {
  NativeAxNodeInspectionResponse response;
  response.error_message = notAvailableMessage("inspect_ax_node");
  response.recovery_hint = notAvailableRecovery("inspect_ax_node");
  return response;
}

}  // namespace kiv::driver_macos::native
