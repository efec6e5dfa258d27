#include "input_conversions.hpp"

#include <cstdint>
#include <limits>

#include "kiv/api_proto/codec.hpp"
#include "kiv/client/runner/conversions.hpp"

namespace kiv::runner {

using kiv::base::err;

Checked<dc::InputPolicy> policy_from_proto(int value) {
  switch (value) {
    case pb::INPUT_POLICY_UNSPECIFIED:
    case pb::INPUT_POLICY_BACKGROUND_PREFERRED: return dc::InputPolicy::BackgroundPreferred;
    case pb::INPUT_POLICY_BACKGROUND_ONLY: return dc::InputPolicy::BackgroundOnly;
    case pb::INPUT_POLICY_FOREGROUND_PREFERRED: return dc::InputPolicy::ForegroundPreferred;
    default: return err(invalid("options.policy is unknown"));
  }
}

Checked<dc::TextSubmit> submit_from_proto(int value) {
  switch (value) {
    case pb::TEXT_SUBMIT_UNSPECIFIED:
    case pb::TEXT_SUBMIT_NONE: return dc::TextSubmit::No;
    case pb::TEXT_SUBMIT_RETURN: return dc::TextSubmit::Return;
    case pb::TEXT_SUBMIT_SEARCH: return dc::TextSubmit::Search;
    case pb::TEXT_SUBMIT_DONE: return dc::TextSubmit::Done;
    case pb::TEXT_SUBMIT_GO: return dc::TextSubmit::Go;
    default: return err(invalid("options.submit is unknown"));
  }
}

Checked<dc::WindowClickStrategy> strategy_from_proto(int value) {
  switch (value) {
    case pb::WINDOW_CLICK_STRATEGY_UNSPECIFIED:
    case pb::WINDOW_CLICK_STRATEGY_CHROMIUM_COMPATIBLE: return dc::WindowClickStrategy::ChromiumCompatible;
    case pb::WINDOW_CLICK_STRATEGY_PID_TARGETED: return dc::WindowClickStrategy::PidTargeted;
    default: return err(invalid("options.window_strategy is unknown"));
  }
}

Checked<dc::Click> click_from_proto(const pb::Click* click) {
  constexpr const char* kInterval = "options.click.interval";
  if (click == nullptr) return dc::Click::single();
  if (click->count() == 0 || click->count() > 255) return err(invalid("options.click.count must be in [1, 255]"));
  const google::protobuf::Duration* interval = click->has_interval() ? &click->interval() : nullptr;
  if (click->count() == 1) {
    if (interval == nullptr) return dc::Click::single();
    auto duration = duration_from_proto(*interval, kInterval);
    if (!duration) return err(std::move(duration).error());
    if (!duration->is_zero()) return err(invalid("options.click.interval must be absent or zero for a single click"));
    return dc::Click::single();
  }
  auto duration = required_positive_duration(kInterval, interval);
  if (!duration) return err(std::move(duration).error());
  if (click->count() == 2) return dc::Click::double_click(*duration);
  return dc::Click::repeated(static_cast<std::uint8_t>(click->count()), *duration);
}

Checked<dc::TypeTextOptions> type_text_options_from_proto(const pb::TypeTextOptions* options) {
  dc::TypeTextOptions out;
  if (options == nullptr) return out;
  auto policy = policy_from_proto(options->policy());
  if (!policy) return err(std::move(policy).error());
  auto submit = submit_from_proto(options->submit());
  if (!submit) return err(std::move(submit).error());
  auto delay = optional_duration_from_proto(options->has_inter_char_delay() ? &options->inter_char_delay() : nullptr,
                                            "options.inter_char_delay", dc::kDefaultInterCharDelay);
  if (!delay) return err(std::move(delay).error());
  auto settle = optional_duration_from_proto(options->has_settle() ? &options->settle() : nullptr, "options.settle");
  if (!settle) return err(std::move(settle).error());
  out.policy = *policy;
  out.replace_existing = options->replace_existing();
  out.submit = *submit;
  out.inter_char_delay = *delay;
  out.allow_clipboard_fallback = options->allow_clipboard_fallback();
  out.settle = *settle;
  return out;
}

Checked<dc::PasteTextOptions> paste_text_options_from_proto(const std::string& text, const pb::PasteTextOptions* options) {
  if (text.empty()) return err(invalid("text is required"));
  if (options == nullptr) return err(invalid("options are required"));
  auto submit = submit_from_proto(options->submit());
  if (!submit) return err(std::move(submit).error());
  auto settle = optional_duration_from_proto(options->has_settle() ? &options->settle() : nullptr, "options.settle");
  if (!settle) return err(std::move(settle).error());
  dc::PasteTextOptions out;
  out.replace_existing = options->replace_existing();
  out.submit = *submit;
  out.settle = *settle;
  return out;
}

Checked<dc::KeyboardInput> keyboard_input_from_proto(const pb::KeyboardInput& input) {
  switch (input.action_case()) {
    case pb::KeyboardInput::kPress: {
      const auto& press = input.press();
      if (!press.has_options()) return err(invalid("press options are required"));
      auto policy = policy_from_proto(press.policy());
      if (!policy) return err(std::move(policy).error());
      const auto& options = press.options();
      auto interval = optional_duration_from_proto(options.has_interval() ? &options.interval() : nullptr, "interval");
      if (!interval) return err(std::move(interval).error());
      auto settle = optional_duration_from_proto(options.has_settle() ? &options.settle() : nullptr, "settle");
      if (!settle) return err(std::move(settle).error());
      dc::PressKeysOptions keys;
      keys.keys.assign(options.keys().begin(), options.keys().end());
      keys.count = options.has_count() ? options.count() : 1;
      keys.interval = *interval;
      keys.settle = *settle;
      return dc::KeyboardInput{dc::KeyboardInput::Press{std::move(keys), *policy}};
    }
    case pb::KeyboardInput::kTypeText: {
      const auto& type = input.type_text();
      auto options = type_text_options_from_proto(type.has_options() ? &type.options() : nullptr);
      if (!options) return err(std::move(options).error());
      return dc::KeyboardInput{dc::KeyboardInput::TypeText{type.text(), *options}};
    }
    case pb::KeyboardInput::kPasteText: {
      const auto& paste = input.paste_text();
      auto policy = policy_from_proto(paste.policy());
      if (!policy) return err(std::move(policy).error());
      auto options = paste_text_options_from_proto(paste.text(), paste.has_options() ? &paste.options() : nullptr);
      if (!options) return err(std::move(options).error());
      return dc::KeyboardInput{dc::KeyboardInput::PasteText{paste.text(), *options, *policy}};
    }
    case pb::KeyboardInput::ACTION_NOT_SET: break;
  }
  return err(invalid("keyboard action is required"));
}

Checked<pb::InputActionResult> input_action_to_proto(const dc::InputActionResult& result) {
  auto converted = kiv::client::runner::input_action_result_to_proto(result);
  if (!converted)
    return err(Status::with(Code::internal, "driver returned invalid InputActionResult: " + converted.error()));
  return std::move(*converted);
}

Status keyboard_status_with_progress(Status status, const dc::KeyboardInputProgress& progress) {
  pb::KeyboardInputProgress message;
  for (const auto& completed : progress.completed) {
    auto converted = input_action_to_proto(completed);
    if (!converted) return std::move(converted).error();
    *message.add_completed() = std::move(*converted);
  }
  if (progress.action_index > std::numeric_limits<std::uint32_t>::max())
    return Status::with(Code::internal, "keyboard action index exceeds the wire range");
  message.set_action_index(static_cast<std::uint32_t>(progress.action_index));
  message.set_completed_presses(progress.completed_presses);
  status.details = kiv::api_proto::encode(message);
  return status;
}

}  // namespace kiv::runner
