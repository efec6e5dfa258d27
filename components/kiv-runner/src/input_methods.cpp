#include "input_methods.hpp"

#include <cmath>
#include <vector>

#include "input_conversions.hpp"
#include "projections.hpp"

namespace kiv::runner {

namespace {

using kiv::base::err;

template <typename Point>
bool finite(const Point& point) {
  return std::isfinite(point.x()) && std::isfinite(point.y());
}

// The recipient of keyboard input; a window is looked up again and must
// still belong to the process the caller saw.
Checked<dc::InputTarget> input_target_from_proto(LocalDriver& driver, const pb::InputKeyboardRequest& request) {
  if (!request.has_target()) return err(invalid("target is required"));
  const auto& target = request.target();
  switch (target.recipient_case()) {
    case pb::InputTarget::kWindow: {
      const auto& window = target.window();
      if (!window.has_ref()) return err(invalid("window.ref is required"));
      if (!window.has_process_id() || window.process_id() == 0) return err(invalid("window.process_id is required"));
      auto resolved = resolve_window_ref(driver, window.ref().window_id());
      if (!resolved) return err(std::move(resolved).error());
      if (!resolved->process_id || *resolved->process_id != window.process_id())
        return err(Status::with(Code::failed_precondition, "target window owner changed; resolve the target again"));
      return dc::InputTarget{dc::InputTarget::Window{std::move(*resolved)}};
    }
    case pb::InputTarget::kApplicationBundleId:
      return dc::InputTarget{dc::InputTarget::ApplicationBundleId{target.application_bundle_id()}};
    case pb::InputTarget::kForeground:
      if (!target.foreground()) return err(invalid("foreground target must be true"));
      return dc::InputTarget{dc::InputTarget::Foreground{}};
    case pb::InputTarget::RECIPIENT_NOT_SET: break;
  }
  return err(invalid("target is required"));
}

template <typename Response>
Checked<Response> with_action(const dc::InputActionResult& result) {
  auto action = input_action_to_proto(result);
  if (!action) return err(std::move(action).error());
  Response response;
  *response.mutable_action() = std::move(*action);
  return response;
}

}  // namespace

Checked<pb::InputKeyboardResponse> input_keyboard(LocalDriver& driver, const pb::InputKeyboardRequest& request,
                                                  const CallCancelled& cancelled) {
  std::vector<dc::KeyboardInput> inputs;
  inputs.reserve(static_cast<std::size_t>(request.inputs_size()));
  for (int index = 0; index < request.inputs_size(); ++index) {
    auto input = keyboard_input_from_proto(request.inputs(index));
    if (!input) {
      dc::KeyboardInputProgress progress;
      progress.action_index = static_cast<std::size_t>(index);
      return err(keyboard_status_with_progress(std::move(input).error(), progress));
    }
    inputs.push_back(std::move(*input));
  }
  auto target = input_target_from_proto(driver, request);
  if (!target) return err(std::move(target).error());
  auto delivered = driver.input_keyboard(*target, std::move(inputs), request.dry_run(), cancelled);
  if (!delivered) {
    const auto& failure = delivered.error();
    Code code = driver_status(failure.error).code;
    // Clients retry UNAVAILABLE on their own: a list that did part of its
    // work (a text partly typed) would do it twice.
    const auto& progress = failure.progress;
    if (code == Code::unavailable &&
        (progress.action_index > 0 || !progress.completed.empty() || progress.completed_presses > 0)) {
      code = Code::aborted;
    }
    Status status = Status::with(code, failure.to_string());
    return err(keyboard_status_with_progress(std::move(status), failure.progress));
  }
  pb::InputKeyboardResponse response;
  if (*delivered) {
    for (const auto& result : **delivered) {
      auto action = input_action_to_proto(result);
      if (!action) return err(std::move(action).error());
      *response.add_actions() = std::move(*action);
    }
  }
  return response;
}

Checked<pb::PressKeysResponse> press_keys(LocalDriver& driver, const pb::PressKeysRequest& request,
                                          const CallCancelled& cancelled) {
  pb::InputKeyboardRequest keyboard;
  if (request.has_target()) *keyboard.mutable_target() = request.target();
  keyboard.set_dry_run(request.dry_run());
  auto* press = keyboard.add_inputs()->mutable_press();
  if (request.has_options()) *press->mutable_options() = request.options();
  press->set_policy(request.policy());
  auto answered = input_keyboard(driver, keyboard, cancelled);
  if (!answered) return err(std::move(answered).error());
  pb::PressKeysResponse response;
  if (answered->actions_size() > 0) *response.mutable_action() = answered->actions(answered->actions_size() - 1);
  return response;
}

Checked<pb::ClickWindowPointResponse> click_window_point(LocalDriver& driver, const pb::ClickWindowPointRequest& request) {
  if (!request.has_window()) return err(invalid("window is required"));
  if (!request.has_point()) return err(invalid("point is required"));
  if (!finite(request.point())) return err(invalid("point coordinates must be finite"));
  dc::ClickOptions options;
  if (request.has_options()) {
    const auto& given = request.options();
    auto click = click_from_proto(given.has_click() ? &given.click() : nullptr);
    if (!click) return err(std::move(click).error());
    auto policy = policy_from_proto(given.policy());
    if (!policy) return err(std::move(policy).error());
    auto strategy = strategy_from_proto(given.window_strategy());
    if (!strategy) return err(std::move(strategy).error());
    options = dc::ClickOptions{*policy, std::move(*click), *strategy};
  }
  auto window = resolve_window_ref(driver, request.window().window_id());
  if (!window) return err(std::move(window).error());
  double x = request.point().x(), y = request.point().y();
  if (x < 0 || y < 0 || x > window->frame.size.width || y > window->frame.size.height)
    return err(invalid("point must be inside the current Window bounds"));
  auto clicked = driver.click_window(*window, options, x, y);
  if (!clicked) return err(driver_status(clicked.error()));
  auto response = with_action<pb::ClickWindowPointResponse>(*clicked);
  if (!response) return response;
  *response->mutable_window() = window_to_proto(*window);
  *response->mutable_point() = request.point();
  return response;
}

Checked<pb::ClickScreenPointResponse> click_screen_point(LocalDriver& driver, const pb::ClickScreenPointRequest& request) {
  if (!request.has_point()) return err(invalid("point is required"));
  if (!finite(request.point())) return err(invalid("point coordinates must be finite"));
  if (!request.has_options()) return err(invalid("options are required"));
  auto click = click_from_proto(request.options().has_click() ? &request.options().click() : nullptr);
  if (!click) return err(std::move(click).error());
  auto clicked = driver.click_at(*click, request.point().x(), request.point().y());
  if (!clicked) return err(driver_status(clicked.error()));
  auto response = with_action<pb::ClickScreenPointResponse>(*clicked);
  if (!response) return response;
  *response->mutable_point() = request.point();
  return response;
}

Checked<pb::TypeTextResponse> type_text(LocalDriver& driver, const pb::TypeTextRequest& request,
                                        const CallCancelled& cancelled) {
  if (request.text().empty()) return err(invalid("text is required"));
  auto options = type_text_options_from_proto(request.has_options() ? &request.options() : nullptr);
  if (!options) return err(std::move(options).error());
  auto typed = driver.type_text(request.text(), *options, cancelled);
  if (!typed) return err(driver_status(typed.error()));
  return with_action<pb::TypeTextResponse>(*typed);
}

Checked<pb::PasteTextResponse> paste_text(LocalDriver& driver, const pb::PasteTextRequest& request,
                                          const CallCancelled& cancelled) {
  auto options = paste_text_options_from_proto(request.text(), request.has_options() ? &request.options() : nullptr);
  if (!options) return err(std::move(options).error());
  auto pasted = driver.paste_text(request.text(), *options, cancelled);
  if (!pasted) return err(driver_status(pasted.error()));
  return with_action<pb::PasteTextResponse>(*pasted);
}

Checked<pb::PressKeyResponse> press_key(LocalDriver& driver, const pb::PressKeyRequest& request,
                                        const CallCancelled& cancelled) {
  if (blank(request.key())) return err(invalid("key is required"));
  auto settle = optional_duration_from_proto(request.has_settle() ? &request.settle() : nullptr, "settle");
  if (!settle) return err(std::move(settle).error());
  auto pressed = driver.press_key(dc::KeyPressOptions{request.key(), *settle}, cancelled);
  if (!pressed) return err(driver_status(pressed.error()));
  return with_action<pb::PressKeyResponse>(*pressed);
}

}  // namespace kiv::runner
