// Keyboard action sequences of InputApi: validation of the whole list, one
// resolution of the recipient, then the actions in order.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "kiv/driver_macos/input_api.hpp"
#include "kiv/driver_macos/key_names.hpp"
#include "kiv/driver_macos/native_call.hpp"
#include "kiv/platform/input_sequences.hpp"
#include "kiv/platform/key_codes.hpp"

namespace kiv::driver_macos {

using kiv::driver_common::DisturbanceLevel;
using kiv::driver_common::DriverError;
using kiv::driver_common::InputActionResult;
using kiv::driver_common::InputAttempt;
using kiv::driver_common::InputDeliveryPath;
using kiv::driver_common::InputPolicy;
using kiv::driver_common::InputTarget;
using kiv::driver_common::KeyboardInput;
using kiv::driver_common::KeyboardInputError;
using kiv::driver_common::TextSubmit;
using session::backend;
using session::invalid_input;
using session::InputRecipient;

namespace {

using KeyCodes = std::vector<std::int32_t>;

KeyboardInputError failed_at(std::size_t index, DriverError error, std::vector<InputActionResult> completed = {},
                             std::uint32_t presses = 0) {
  return KeyboardInputError{{index, std::move(completed), presses}, std::move(error)};
}

InputPolicy policy_of(const KeyboardInput& input) {
  if (const auto* press = std::get_if<KeyboardInput::Press>(&input.kind)) return press->policy;
  if (const auto* typed = std::get_if<KeyboardInput::TypeText>(&input.kind)) return typed->options.policy;
  return std::get<KeyboardInput::PasteText>(input.kind).policy;
}

kiv::base::Status<DriverError> at_most_a_minute(kiv::base::Duration wait, const char* what) {
  if (wait > session::kMaxKeyboardWait) return kiv::base::err(invalid_input(std::string(what) + " must not exceed 60 seconds"));
  return kiv::base::Ok{};
}

// The checks of one action; a press gives its key codes.
kiv::base::Result<std::optional<KeyCodes>, DriverError> validate_action(const KeyboardInput& input,
                                                                        bool foreground) {
  std::optional<KeyCodes> codes;
  std::vector<std::pair<kiv::base::Duration, const char*>> waits;
  if (const auto* press = std::get_if<KeyboardInput::Press>(&input.kind)) {
    const auto& options = press->options;
    if (options.keys.empty()) return kiv::base::err(invalid_input("keys must not be empty"));
    if (options.count < 1 || options.count > 255) return kiv::base::err(invalid_input("press count must be in 1..=255"));
    if ((options.count == 1) != options.interval.is_zero()) {
      return kiv::base::err(
          invalid_input("repeated presses require a positive interval; a single press requires zero interval"));
    }
    auto combination = session::key_combination(options.keys);
    if (!combination) return kiv::base::err(std::move(combination).error());
    codes = std::move(*combination);
    waits = {{options.interval, "press interval"}, {options.settle, "press settle"}};
  } else if (const auto* typed = std::get_if<KeyboardInput::TypeText>(&input.kind)) {
    auto plan = session::type_text_parts(typed->options);
    if (!plan) return kiv::base::err(std::move(plan).error());
    // Text that cannot be typed is refused here, as typing would refuse it,
    // unless a refusal would fall back to pasting it.
    const bool pastes_instead = !foreground && typed->options.policy == InputPolicy::ForegroundPreferred &&
                                typed->options.allow_clipboard_fallback;
    if (auto typable = kiv::platform::check_typed_text(typed->text); !typable.ok() && !pastes_instead) {
      return kiv::base::err(invalid_input(typable.error().message));
    }
    waits = {{typed->options.inter_char_delay, "inter-character delay"}, {typed->options.settle, "text settle"}};
  } else {
    const auto& paste = std::get<KeyboardInput::PasteText>(input.kind);
    const TextSubmit submit = paste.options.submit;
    if (submit == TextSubmit::Search || submit == TextSubmit::Done || submit == TextSubmit::Go) {
      return kiv::base::err(invalid_input("text submit " + std::string(kiv::driver_common::debug_name(submit)) +
                                          " is not supported by the macOS desktop driver yet"));
    }
    waits = {{paste.options.settle, "text settle"}};
  }
  if (foreground && policy_of(input) != InputPolicy::ForegroundPreferred) {
    return kiv::base::err(invalid_input("background keyboard input requires an application or window target"));
  }
  for (const auto& [wait, what] : waits) {
    if (auto capped = at_most_a_minute(wait, what); !capped) return kiv::base::err(std::move(capped).error());
  }
  return codes;
}

// `focus_read`: the desktop read the focus as each key went and every one
// reached the window that had it first, so the focus was left alone.
InputActionResult foreground_delivery(InputDeliveryPath path, bool focus_read = false) {
  InputActionResult result = InputActionResult::single_success(path);
  result.focus_disturbance = focus_read ? DisturbanceLevel::None : DisturbanceLevel::Unknown;
  if (path == InputDeliveryPath::ClipboardPaste) result.clipboard_disturbance = DisturbanceLevel::Temporary;
  return result;
}

// What a delivery to a recipient says about it.
void mark_recipient(InputActionResult& result, const InputRecipient& recipient, InputPolicy policy) {
  result.focus_disturbance =
      policy == InputPolicy::ForegroundPreferred ? DisturbanceLevel::Foreground : DisturbanceLevel::None;
  if (result.attempts.empty()) return;
  const std::string where = recipient.window_number != 0 ? "window=" + std::to_string(recipient.window_number)
                                                         : std::string("application scope");
  result.attempts.back().message =
      "events posted to pid=" + std::to_string(recipient.pid) + ", " + where + "; control effect not verified";
}

class Sequence {
 public:
  Sequence(const session::InputBackends& backends, std::optional<InputRecipient> recipient)
      : backends_(backends), calls_(*backends.calls), recipient_(recipient) {}

  kiv::base::Status<DriverError> prepare(InputPolicy policy, bool dry_run) {
    if (!recipient_) return kiv::base::Ok{};
    if (dry_run || policy != InputPolicy::ForegroundPreferred) {
      auto valid = calls_.validate_input_target(recipient_->pid, recipient_->window_number,
                                                dry_run && policy == InputPolicy::ForegroundPreferred);
      if (!valid) return kiv::base::err(backend(std::move(valid).error()));
      return kiv::base::Ok{};
    }
    session::InputPreparation preparation;
    preparation.activation.kind = session::InputActivation::BringToFront{kiv::base::Duration::zero()};
    return session::prepare_input_recipient(recipient_->pid, recipient_->window_number, preparation, backends_);
  }

  kiv::base::Result<InputActionResult, DriverError> deliver(const KeyboardInput& input, const KeyCodes& codes) {
    auto result = [&]() -> kiv::base::Result<InputActionResult, DriverError> {
      if (std::holds_alternative<KeyboardInput::Press>(input.kind)) return press(codes);
      if (const auto* typed = std::get_if<KeyboardInput::TypeText>(&input.kind)) return type(*typed);
      const auto& paste = std::get<KeyboardInput::PasteText>(input.kind);
      auto pasted = session::paste_text_impl(paste.text, paste.options, recipient_, backends_);
      if (pasted && !recipient_) pasted->focus_disturbance = DisturbanceLevel::Unknown;
      return pasted;
    }();
    if (result && recipient_) mark_recipient(*result, *recipient_, policy_of(input));
    return result;
  }

  void sleep(kiv::base::Duration wait) {
    if (!wait.is_zero()) calls_.sleep(wait);
  }

 private:
  std::optional<native::input::KeyDestination> destination() const {
    if (!recipient_) return std::nullopt;
    return native::input::KeyDestination{recipient_->pid, recipient_->window_number};
  }

  kiv::base::Result<InputActionResult, DriverError> press(const KeyCodes& codes) {
    if (auto sent = native::input::press_keys(calls_, destination(), codes); !sent) {
      return kiv::base::err(backend(std::move(sent).error()));
    }
    if (!recipient_) return foreground_delivery(InputDeliveryPath::ForegroundSystemEvents);
    return InputActionResult::single_success(InputDeliveryPath::WindowTargetedKeyboard);
  }

  kiv::base::Result<InputActionResult, DriverError> type(const KeyboardInput::TypeText& typed) {
    if (!recipient_) {
      auto sent = session::type_text_foreground(typed.text, typed.options, backends_);
      if (!sent) return kiv::base::err(std::move(sent).error());
      return foreground_delivery(InputDeliveryPath::ForegroundSystemEvents, true);
    }
    auto typed_in_window = type_in_window(typed);
    if (typed_in_window) return InputActionResult::single_success(InputDeliveryPath::WindowTargetedKeyboard);
    if (typed.options.policy != InputPolicy::ForegroundPreferred || !typed.options.allow_clipboard_fallback) {
      return kiv::base::err(std::move(typed_in_window).error());
    }
    kiv::driver_common::PasteTextOptions paste{typed.options.replace_existing, typed.options.submit,
                                               typed.options.settle};
    auto pasted = session::paste_text_impl(typed.text, paste, recipient_, backends_);
    if (!pasted) return pasted;
    pasted->attempts.insert(pasted->attempts.begin(), InputAttempt{InputDeliveryPath::WindowTargetedKeyboard, false,
                                                                   typed_in_window.error().to_string()});
    return pasted;
  }

  kiv::base::Status<DriverError> type_in_window(const KeyboardInput::TypeText& typed) {
    auto plan = session::type_text_parts(typed.options);
    if (!plan) return kiv::base::err(std::move(plan).error());
    const std::int64_t pid = recipient_->pid, window = recipient_->window_number;
    auto sent = [](kiv::base::Status<std::string> status) -> kiv::base::Status<DriverError> {
      if (!status) return kiv::base::err(backend(std::move(status).error()));
      return kiv::base::Ok{};
    };
    if (typed.options.replace_existing) {
      // Select-all is Control+A on this desktop.
      auto all = sent(native::input::hotkey_in_window(calls_, pid, window, kiv::platform::key::a, false, false, false,
                                                      true));
      if (!all) return all;
      if (auto deleted = sent(native::input::press_key_in_window(calls_, pid, window, kiv::platform::key::delete_key));
          !deleted) {
        return deleted;
      }
      calls_.sleep(kiv::base::Duration::from_millis(100));
    }
    if (auto text = sent(native::input::type_text_in_window(calls_, pid, window, typed.text,
                                                            plan->inter_char_delay_ms));
        !text) {
      return text;
    }
    if (plan->press_return) {
      if (auto submitted = sent(native::input::press_key_in_window(calls_, pid, window, plan->return_key_code));
          !submitted) {
        return submitted;
      }
    }
    sleep(typed.options.settle);
    return kiv::base::Ok{};
  }

  const session::InputBackends& backends_;
  native::input::InputCalls& calls_;
  std::optional<InputRecipient> recipient_;
};

}  // namespace

kiv::base::Result<std::optional<std::vector<InputActionResult>>, KeyboardInputError> InputApi::input_keyboard(
    const InputTarget& target, std::vector<KeyboardInput> inputs, bool dry_run) const {
  if (inputs.empty()) return kiv::base::err(failed_at(0, invalid_input("keyboard input requires at least one action")));
  const bool foreground = std::holds_alternative<InputTarget::Foreground>(target.kind);
  std::vector<KeyCodes> codes(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    auto checked = validate_action(inputs[i], foreground);
    if (!checked) return kiv::base::err(failed_at(i, std::move(checked).error()));
    if (*checked) codes[i] = std::move(**checked);
  }
  std::optional<InputRecipient> recipient;
  if (!foreground) {
    auto resolved = session::resolve_input_target(target, backends_);
    if (!resolved) return kiv::base::err(failed_at(0, std::move(resolved).error()));
    recipient = *resolved;
  }

  // The whole list goes out in one turn at the keyboard, its activations
  // and pauses included: no other typist's keys come between its actions.
  std::optional<native::input::HeldKeyboard> turn;
  if (!dry_run) {
    turn.emplace(*backends_.calls);
    if (turn->refusal()) return kiv::base::err(failed_at(0, backend(*turn->refusal())));
  }
  Sequence sequence(backends_, recipient);
  std::vector<InputActionResult> finished;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const KeyboardInput& input = inputs[i];
    const auto* press = std::get_if<KeyboardInput::Press>(&input.kind);
    const std::uint32_t repetitions = dry_run || !press ? 1 : press->options.count;
    // A text's presses are its characters the desktop took.
    const bool types = std::holds_alternative<KeyboardInput::TypeText>(input.kind);
    const std::size_t typed_before = types && !dry_run ? backends_.calls->typed_in_hold() : 0;
    std::optional<InputActionResult> result;
    for (std::uint32_t j = 0; j < repetitions; ++j) {
      if (j != 0) sequence.sleep(press->options.interval);
      auto delivered = [&]() -> kiv::base::Result<InputActionResult, DriverError> {
        if (auto prepared = sequence.prepare(policy_of(input), dry_run); !prepared) {
          return kiv::base::err(std::move(prepared).error());
        }
        if (dry_run) return InputActionResult{};
        return sequence.deliver(input, codes[i]);
      }();
      if (!delivered) {
        std::uint32_t presses = press ? j : 0;
        if (types && !dry_run) {
          const std::size_t now = backends_.calls->typed_in_hold();
          const std::size_t typed = now > typed_before ? now - typed_before : 0;
          presses = static_cast<std::uint32_t>(std::min<std::size_t>(typed, UINT32_MAX));
        }
        return kiv::base::err(failed_at(i, std::move(delivered).error(), std::move(finished), presses));
      }
      if (dry_run) continue;
      if (j == 0) {
        result = std::move(*delivered);
      } else {
        result->attempts.insert(result->attempts.end(), delivered->attempts.begin(), delivered->attempts.end());
      }
    }
    if (dry_run) continue;
    if (press) sequence.sleep(press->options.settle);
    finished.push_back(std::move(*result));
  }
  if (dry_run) return std::optional<std::vector<InputActionResult>>{};
  return std::optional<std::vector<InputActionResult>>{std::move(finished)};
}

kiv::base::Result<std::optional<InputActionResult>, KeyboardInputError> InputApi::press_keys(
    const InputTarget& target, const kiv::driver_common::PressKeysOptions& options, InputPolicy policy,
    bool dry_run) const {
  std::vector<KeyboardInput> inputs{KeyboardInput{KeyboardInput::Press{options, policy}}};
  auto results = input_keyboard(target, std::move(inputs), dry_run);
  if (!results) return kiv::base::err(std::move(results).error());
  if (!*results || (*results)->empty()) return std::optional<InputActionResult>{};
  return std::optional<InputActionResult>{std::move((*results)->front())};
}

kiv::base::Result<InputActionResult, DriverError> InputApi::press_key(
    const kiv::driver_common::KeyPressOptions& options) const {
  auto pressed = press_keys(InputTarget{InputTarget::Foreground{}},
                            kiv::driver_common::PressKeysOptions::from(options), InputPolicy::ForegroundPreferred,
                            false);
  if (!pressed) return kiv::base::err(std::move(pressed).error().error);
  return std::move(**pressed);
}

kiv::base::Result<InputActionResult, DriverError> InputApi::paste_text(
    const std::string& text, const kiv::driver_common::PasteTextOptions& options) const {
  return session::paste_text_impl(text, options, std::nullopt, backends_);
}

}  // namespace kiv::driver_macos
