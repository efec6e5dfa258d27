// The keyboard executor, its output, and the five keyboard commands.

#include <utility>

#include "commands/report_texts.hpp"
#include "kiv/cli_invoke/commands/input.hpp"
#include "kiv/cli_invoke/commands/keyboard.hpp"
#include "kiv/cli_invoke/handler_arguments.hpp"

namespace kiv::cli_invoke::commands::keyboard {

using kiv::driver_common::DriverError;
using kiv::driver_common::InputActionResult;
using kiv::driver_common::InputTarget;
using kiv::driver_common::KeyboardInput;

namespace {

using Inputs = std::vector<KeyboardInput>;

struct ActionsValue {
  const std::vector<InputActionResult>& actions;
};

void to_json(kiv::base::Json& out, const ActionsValue& value) {
  kiv::base::Json actions = kiv::base::Json::array();
  for (const auto& result : value.actions) {
    kiv::base::Json item;
    kiv::driver_common::to_json(item, result);
    actions.push_back(std::move(item));
  }
  out = kiv::base::Json::object();
  out["actions"] = std::move(actions);
}

InvokeReportField control_focus_field() {
  return InvokeReportField::make("Control focus", "application-owned; no control selection or semantic verification");
}

// The list a command's record gives; `take` decodes (and, on the handler's
// road, merges the record into the map).
template <typename Take>
kiv::base::Result<Inputs, InvokeFailure> inputs_of(const std::string& id, Take take) {
  auto fail = [](std::string message) { return InvokeFailure::make(FailureCode::CommandFailed, std::move(message)); };
  if (id == "input.key") {
    auto args = take.template operator()<PressKeyArgs>();
    if (!args) return kiv::base::err(fail(std::move(args).error()));
    return Inputs(1, press_key_input(*args));
  }
  if (id == "input.keys") {
    auto args = take.template operator()<PressKeysArgs>();
    if (!args) return kiv::base::err(fail(std::move(args).error()));
    return Inputs(1, press_keys_input(*args));
  }
  if (id == "input.typeText") {
    auto args = take.template operator()<TypeTextArgs>();
    if (!args) return kiv::base::err(fail(std::move(args).error()));
    return Inputs(1, type_text_input(*args));
  }
  if (id == "input.pasteText") {
    auto args = take.template operator()<PasteTextArgs>();
    if (!args) return kiv::base::err(fail(std::move(args).error()));
    return Inputs(1, paste_text_input(*args));
  }
  if (id == "input.keyboard") {
    auto args = take.template operator()<InputKeyboardArgs>();
    if (!args) return kiv::base::err(fail(std::move(args).error()));
    auto inputs = into_keyboard_inputs(std::move(*args));
    if (!inputs) return kiv::base::err(InvokeFailure::make(FailureCode::InvalidInput, std::move(inputs).error()));
    return std::move(*inputs);
  }
  return kiv::base::err(fail(id + " is not a keyboard input command"));
}

// Decodes a record as decode_keyboard_input does.
struct Decode {
  const InvokeCommandInput& input;
  template <typename A>
  kiv::base::Result<A, std::string> operator()() const {
    return decode_args<A>(input);
  }
};

// Decodes a record as a handler does, merging it into the map.
struct Take {
  InvokeCommandInput& input;
  template <typename A>
  kiv::base::Result<A, std::string> operator()() const {
    auto taken = take_handler_args<A>(input);
    if (!taken) return kiv::base::err(std::move(taken).error().message);
    return std::move(*taken);
  }
};

kiv::base::Result<InputTarget, InvokeFailure> keyboard_recipient(const InvokeCommandInput& input, const Inputs& inputs,
                                                                 const KeyboardFacades& facades) {
  if (!input.target) {
    if (auto allowed = validate_keyboard_policy(input.target, inputs); !allowed) {
      return kiv::base::err(std::move(allowed).error());
    }
    return InputTarget{InputTarget::Foreground{}};
  }
  switch (input.target->kind) {
    case ExecutionTarget::Kind::Application:
      return InputTarget{InputTarget::ApplicationBundleId{input.target->id}};
    case ExecutionTarget::Kind::Window: {
      auto listed = facades.windows.list();
      if (!listed) return kiv::base::err(InvokeFailure::from(listed.error()));
      for (auto& window : *listed) {
        if (window.reference.id == input.target->id) return InputTarget{InputTarget::Window{std::move(window)}};
      }
      return kiv::base::err(InvokeFailure::from(DriverError::not_found("window:" + input.target->id)));
    }
    case ExecutionTarget::Kind::Display: break;
  }
  return kiv::base::err(
      InvokeFailure::make(FailureCode::InvalidTarget, "display target is unsupported for keyboard input"));
}

}  // namespace

kiv::base::Result<Inputs, std::string> decode_keyboard_input(const InvokeCommandInput& input) {
  auto inputs = inputs_of(input.command_id, Decode{input});
  if (!inputs) return kiv::base::err(std::move(inputs).error().message);
  return std::move(*inputs);
}

InvokeOutcome keyboard_output(const InvokeCommandInput& input, KeyboardOutcome outcome) {
  if (!outcome) {
    if (const auto& progress = outcome.error().keyboard_progress) {
      for (const auto& completed : progress->completed) input::emit_input_action_result(completed);
    }
    return kiv::base::err(std::move(outcome).error());
  }
  const auto& results = *outcome;
  if (input.command_id == "input.keyboard") {
    if (!results) return input::validation_only_output();
    for (const auto& result : *results) input::emit_input_action_result(result);
    auto output = InvokeCommandOutput::from_result(ActionsValue{*results});
    if (!output) return kiv::base::err(command_failed(std::move(output).error()));
    output->report = InvokeReport{};
    output->report->fields = {InvokeReportField::make("Delivery", "events_submitted"),
                              InvokeReportField::make("Verification", "unverified")};
    return std::move(*output);
  }
  InvokeCommandOutput output;
  if (!results || results->empty()) {
    output = input::validation_only_output();
  } else {
    input::emit_input_action_result(results->front());
    auto built = input::input_action_output(results->front());
    if (!built) return kiv::base::err(command_failed(std::move(built).error()));
    output = std::move(*built);
  }
  if (!output.report) output.report = InvokeReport{};
  output.report->fields.push_back(control_focus_field());
  return output;
}

InvokeOutcome execute_keyboard(const InvokeCommandInput& input, Inputs inputs, const KeyboardFacades& facades) {
  auto recipient = keyboard_recipient(input, inputs, facades);
  if (!recipient) return kiv::base::err(std::move(recipient).error());
  if (auto live = input.cancellation.check(); !live) {
    return kiv::base::err(command_failed(std::string(live.error().to_string())));
  }
  auto delivered = facades.input.input_keyboard(*recipient, std::move(inputs), input.dry_run);
  if (!delivered) return keyboard_output(input, kiv::base::err(InvokeFailure::from(std::move(delivered).error())));
  return keyboard_output(input, std::move(*delivered));
}

InvokeOutcome keyboard_command_body(InvokeCommandInput input, const KeyboardFacades& facades) {
  auto inputs = inputs_of(input.command_id, Take{input});
  if (!inputs) return kiv::base::err(std::move(inputs).error());
  return execute_keyboard(input, std::move(*inputs), facades);
}

namespace {

InvokeTask keyboard_task(InvokeCommandInput input) {
  return InvokeTask::deferred([input = std::move(input)]() mutable {
    const kiv::driver_macos::InputApi keys;
    const kiv::driver_macos::WindowApi windows;
    return keyboard_command_body(std::move(input), KeyboardFacades{keys, windows});
  });
}

}  // namespace

InvokeTask press_key(InvokeCommandInput input) { return keyboard_task(std::move(input)); }
InvokeTask press_keys(InvokeCommandInput input) { return keyboard_task(std::move(input)); }
InvokeTask type_text(InvokeCommandInput input) { return keyboard_task(std::move(input)); }
InvokeTask paste_text(InvokeCommandInput input) { return keyboard_task(std::move(input)); }
InvokeTask input_keyboard(InvokeCommandInput input) { return keyboard_task(std::move(input)); }

}  // namespace kiv::cli_invoke::commands::keyboard
