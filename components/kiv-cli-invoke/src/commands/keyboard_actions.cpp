// input.keyboard's action lists and the single actions of the other
// keyboard commands.

#include <utility>

#include "kiv/base/located_json.hpp"
#include "kiv/base/serde_messages.hpp"
#include "kiv/cli_invoke/commands/input.hpp"
#include "kiv/cli_invoke/commands/keyboard.hpp"

namespace kiv::cli_invoke::commands::keyboard {

using kiv::base::Node;
using kiv::base::Read;
using kiv::base::ReadError;
using kiv::driver_common::InputPolicy;
using kiv::driver_common::KeyboardInput;

namespace {

const std::vector<std::string_view> kKinds{"press", "type_text", "paste_text"};
const std::vector<std::string_view> kPressFields{"keys", "count", "interval_ms"};
const std::vector<std::string_view> kTextFields{"text"};

Read<std::vector<std::string>> read_keys(const Node& node) {
  if (node.kind != Node::Kind::Array) return kiv::base::err(kiv::base::invalid_type(node, "a sequence"));
  std::vector<std::string> keys;
  for (const Node& item : node.items) {
    auto key = kiv::base::read_string(item);
    if (!key) return kiv::base::err(std::move(key).error());
    keys.push_back(std::move(*key));
  }
  return keys;
}

template <typename T, typename Reader>
Read<std::optional<T>> read_optional(const Node& node, Reader reader) {
  if (node.kind == Node::Kind::Null) return std::optional<T>{};
  auto value = reader(node);
  if (!value) return kiv::base::err(std::move(value).error());
  return std::optional<T>{std::move(*value)};
}

// The kind named by a tag value.
Read<std::size_t> read_kind(const Node& node) {
  auto name = kiv::base::read_string(node);
  if (!name) return kiv::base::err(std::move(name).error());
  for (std::size_t k = 0; k < kKinds.size(); ++k) {
    if (*name == kKinds[k]) return k;
  }
  std::string expected;
  for (std::size_t k = 0; k < kKinds.size(); ++k) expected += (k ? ", `" : "`") + std::string(kKinds[k]) + "`";
  return kiv::base::err(ReadError{"unknown variant `" + *name + "`, expected one of " + expected,
                                  kiv::base::error_index(node)});
}

// The members of a variant in table order, from an object (without its
// tag) or from the rest of a positional array.
Read<KeyboardActionArg> build(std::size_t kind, const std::vector<const Node*>& values) {
  if (kind == 0) {
    KeyboardActionArg::Press press;
    auto keys = read_keys(*values[0]);
    if (!keys) return kiv::base::err(std::move(keys).error());
    press.keys = std::move(*keys);
    if (values[1]) {
      auto count = read_optional<std::uint32_t>(*values[1], kiv::base::read_u32);
      if (!count) return kiv::base::err(std::move(count).error());
      press.count = *count;
    }
    if (values[2]) {
      auto interval = read_optional<std::uint64_t>(*values[2], kiv::base::read_u64);
      if (!interval) return kiv::base::err(std::move(interval).error());
      press.interval_ms = *interval;
    }
    return KeyboardActionArg{std::move(press)};
  }
  auto text = kiv::base::read_string(*values[0]);
  if (!text) return kiv::base::err(std::move(text).error());
  if (kind == 1) return KeyboardActionArg{KeyboardActionArg::TypeText{std::move(*text)}};
  return KeyboardActionArg{KeyboardActionArg::PasteText{std::move(*text)}};
}

Read<KeyboardActionArg> read_tagged(const Node& object) {
  const Node* tag = nullptr;
  for (const auto& member : object.members) {
    if (member.key == "kind") tag = &member.value;
  }
  if (!tag) return kiv::base::err(kiv::base::missing_field(object, "kind"));
  auto kind = read_kind(*tag);
  if (!kind) return kiv::base::err(std::move(kind).error());
  const auto& fields = *kind == 0 ? kPressFields : kTextFields;
  std::vector<const Node*> values(fields.size(), nullptr);
  for (const auto& member : object.members) {
    if (member.key == "kind") continue;
    auto index = kiv::base::field_index(member, fields);
    if (!index) return kiv::base::err(kiv::base::unknown_field(member, fields));
    values[*index] = &member.value;
  }
  if (!values[0]) return kiv::base::err(kiv::base::missing_field(object, fields[0]));
  return build(*kind, values);
}

Read<KeyboardActionArg> read_positional(const Node& array) {
  if (array.items.empty()) return kiv::base::err(kiv::base::invalid_length(array, "an array starting with the kind"));
  auto kind = read_kind(array.items[0]);
  if (!kind) return kiv::base::err(std::move(kind).error());
  const std::size_t members = *kind == 0 ? kPressFields.size() : kTextFields.size();
  if (array.items.size() != members + 1) {
    return kiv::base::err(kiv::base::invalid_length(
        array, *kind == 0 ? "4 elements: kind, keys, count, interval_ms" : "2 elements: kind, text"));
  }
  std::vector<const Node*> values;
  for (std::size_t k = 1; k < array.items.size(); ++k) values.push_back(&array.items[k]);
  return build(*kind, values);
}

Read<std::vector<KeyboardActionArg>> read_list(const Node& node) {
  if (node.kind != Node::Kind::Array) return kiv::base::err(kiv::base::invalid_type(node, "a sequence"));
  std::vector<KeyboardActionArg> actions;
  for (const Node& item : node.items) {
    Read<KeyboardActionArg> action = item.kind == Node::Kind::Object  ? read_tagged(item)
                                     : item.kind == Node::Kind::Array ? read_positional(item)
                                                                      : kiv::base::err(kiv::base::invalid_type(
                                                                            item, "internally tagged enum KeyboardActionArg"));
    if (!action) return kiv::base::err(std::move(action).error());
    actions.push_back(std::move(*action));
  }
  return actions;
}

kiv::driver_common::TypeTextOptions command_typing(InputPolicy policy) {
  kiv::driver_common::TypeTextOptions options;
  options.policy = policy;
  options.inter_char_delay = kCommandTypingDelay;
  return options;
}

InputPolicy policy_or_default(const std::optional<InputPolicyArg>& policy) {
  return policy ? input::input_policy(*policy) : InputPolicy::ForegroundPreferred;
}

KeyboardInput press_input(std::vector<std::string> keys, const std::optional<std::uint32_t>& count,
                          const std::optional<std::uint64_t>& interval_ms, InputPolicy policy) {
  kiv::driver_common::PressKeysOptions options;
  options.keys = std::move(keys);
  options.count = count.value_or(1);
  options.interval = kiv::base::Duration::from_millis(interval_ms.value_or(0));
  return KeyboardInput{KeyboardInput::Press{std::move(options), policy}};
}

}  // namespace

kiv::base::Result<std::vector<KeyboardActionArg>, std::string> read_keyboard_actions(std::string_view text) {
  auto actions = kiv::base::read_text<std::vector<KeyboardActionArg>>(text, read_list);
  if (!actions) return kiv::base::err(actions.error().to_string());
  return std::move(*actions);
}

kiv::base::Result<std::vector<KeyboardInput>, std::string> into_keyboard_inputs(InputKeyboardArgs args) {
  auto actions = read_keyboard_actions(args.actions);
  if (!actions) return kiv::base::err("invalid keyboard actions: " + actions.error());
  const InputPolicy policy = policy_or_default(args.input_policy);
  std::vector<KeyboardInput> inputs;
  for (auto& action : *actions) {
    if (auto* press = std::get_if<KeyboardActionArg::Press>(&action.kind)) {
      inputs.push_back(press_input(std::move(press->keys), press->count, press->interval_ms, policy));
    } else if (auto* typed = std::get_if<KeyboardActionArg::TypeText>(&action.kind)) {
      inputs.push_back(KeyboardInput{KeyboardInput::TypeText{std::move(typed->text), command_typing(policy)}});
    } else {
      auto& pasted = std::get<KeyboardActionArg::PasteText>(action.kind);
      inputs.push_back(KeyboardInput{KeyboardInput::PasteText{std::move(pasted.text), {}, policy}});
    }
  }
  return inputs;
}

kiv::base::Status<InvokeFailure> validate_keyboard_policy(const std::optional<ExecutionTarget>& target,
                                                          const std::vector<KeyboardInput>& inputs) {
  if (target) return kiv::base::Ok{};
  for (const KeyboardInput& action : inputs) {
    InputPolicy policy = InputPolicy::ForegroundPreferred;
    if (const auto* press = std::get_if<KeyboardInput::Press>(&action.kind)) policy = press->policy;
    if (const auto* typed = std::get_if<KeyboardInput::TypeText>(&action.kind)) policy = typed->options.policy;
    if (const auto* pasted = std::get_if<KeyboardInput::PasteText>(&action.kind)) policy = pasted->policy;
    if (policy != InputPolicy::ForegroundPreferred) {
      return kiv::base::err(
          InvokeFailure::make(FailureCode::InvalidInput, "background keyboard input requires --target"));
    }
  }
  return kiv::base::Ok{};
}

KeyboardInput press_key_input(const PressKeyArgs& args) {
  auto split = kiv::driver_common::PressKeysOptions::from(kiv::driver_common::KeyPressOptions{args.key, {}});
  return press_input(std::move(split.keys), args.count, args.interval_ms, policy_or_default(args.input_policy));
}

KeyboardInput press_keys_input(const PressKeysArgs& args) {
  return press_input(args.keys, args.count, args.interval_ms, policy_or_default(args.input_policy));
}

KeyboardInput type_text_input(const TypeTextArgs& args) {
  return KeyboardInput{KeyboardInput::TypeText{args.text, command_typing(policy_or_default(args.input_policy))}};
}

KeyboardInput paste_text_input(const PasteTextArgs& args) {
  return KeyboardInput{KeyboardInput::PasteText{args.text, {}, policy_or_default(args.input_policy)}};
}

}  // namespace kiv::cli_invoke::commands::keyboard
