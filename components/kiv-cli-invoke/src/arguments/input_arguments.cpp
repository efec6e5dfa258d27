// Arguments of the input.* commands.

#include "arguments/namespace_arguments.hpp"
#include "arguments/record_codec.hpp"
#include "kiv/cli_invoke/args/input_args.hpp"

namespace kiv::cli_invoke {

std::string_view variant_name(RelativeToArg value) {
  return arguments::kRelativeToNames[static_cast<std::size_t>(value)];
}

std::string_view variant_name(InputPolicyArg value) {
  return arguments::kPolicyNames[static_cast<std::size_t>(value)];
}

namespace arguments {

constexpr std::string_view kFocusHelp = "Text identifying the input to focus";
constexpr std::string_view kTextPolicyHelp =
    "Target delivery policy. Foreground prepares focus; background modes do not activate or automatically fall "
    "back";
constexpr std::string_view kKeyPolicyHelp =
    "Foreground prepares focus; background modes do not activate or automatically fall back";
constexpr std::string_view kCountHelp = "Number of complete presses, 1..255. Repetition requires --interval-ms";
constexpr std::string_view kIntervalHelp =
    "Interval between complete presses in milliseconds; no delay after the last";

template <>
const RecordDescription<FocusTextArgs>& record_description<FocusTextArgs>() {
  using A = FocusTextArgs;
  static const RecordDescription<A> description{
      {positional(&A::query, "query", "TEXT", kFocusHelp)},
      "Examples:\n  kiv invoke input.focusText \"Search\" --target com.apple.TextEdit"};
  return description;
}

template <>
const RecordDescription<AxFocusTextArgs>& record_description<AxFocusTextArgs>() {
  using A = AxFocusTextArgs;
  static const RecordDescription<A> description{
      {positional(&A::query, "query", "TEXT", kFocusHelp)},
      "Examples:\n  kiv invoke input.axFocusText \"Search\" --target com.apple.TextEdit"};
  return description;
}

template <>
const RecordDescription<TypeTextArgs>& record_description<TypeTextArgs>() {
  using A = TypeTextArgs;
  static const RecordDescription<A> description{
      {
          option(&A::input_policy, "input_policy", kTextPolicyHelp),
          positional(&A::text, "text", "TEXT", "Text to type into the active control"),
      },
      "Examples:\n  kiv invoke input.typeText \"hello from KIV\""};
  return description;
}

template <>
const RecordDescription<PasteTextArgs>& record_description<PasteTextArgs>() {
  using A = PasteTextArgs;
  static const RecordDescription<A> description{
      {
          option(&A::input_policy, "input_policy", kTextPolicyHelp),
          positional(&A::text, "text", "TEXT", "Text to paste into the active control"),
      },
      "Examples:\n  kiv invoke input.pasteText \"hello from KIV\""};
  return description;
}

template <>
const RecordDescription<PressKeyArgs>& record_description<PressKeyArgs>() {
  using A = PressKeyArgs;
  static const RecordDescription<A> description{
      {
          positional(&A::key, "key", "KEY",
                     "Physical key or legacy shortcut (for example cmd+a). Use input.typeText for literal Unicode "
                     "text"),
          option(&A::input_policy, "input_policy", kKeyPolicyHelp),
          option(&A::count, "count", kCountHelp),
          option(&A::interval_ms, "interval_ms", kIntervalHelp),
      },
      "Examples:\n  kiv invoke input.key cmd+f"};
  return description;
}

template <>
const RecordDescription<PressKeysArgs>& record_description<PressKeysArgs>() {
  using A = PressKeysArgs;
  static const RecordDescription<A> description{
      {
          positional(&A::keys, "keys", "KEY",
                     "One key combination: key names or ANSI characters. Modifiers precede ordinary keys. MCP "
                     "inputs encode this list as a JSON array string"),
          option(&A::input_policy, "input_policy", kKeyPolicyHelp),
          option(&A::count, "count", kCountHelp),
          option(&A::interval_ms, "interval_ms", kIntervalHelp),
      },
      "Examples:\n"
      "  kiv invoke input.keys cmd shift p\n"
      "  kiv invoke input.keys return --count 2 --interval-ms 100"};
  return description;
}

template <>
const RecordDescription<InputKeyboardArgs>& record_description<InputKeyboardArgs>() {
  using A = InputKeyboardArgs;
  static const RecordDescription<A> description{
      {
          option(&A::actions, "actions",
                 "JSON array: press {keys, count?, interval_ms?}, type_text {text}, or paste_text {text}; each "
                 "object requires kind",
                 "JSON"),
          option(&A::input_policy, "input_policy",
                 "Apply this policy to every action; foreground preparation is the default"),
      },
      "Examples:\n"
      "  kiv invoke input.keyboard --actions "
      "'[{\"kind\":\"press\",\"keys\":[\"cmd\",\"a\"]},{\"kind\":\"type_text\",\"text\":\"hello\"}]' "
      "--target app:com.netease.163music\n"
      "Actions: press (keys, optional count and interval_ms), type_text (text), paste_text (text). Entire list is "
      "validated first; a delivery failure stops execution and retains progress."};
  return description;
}

template <>
const RecordDescription<MoveMouseArgs>& record_description<MoveMouseArgs>() {
  using A = MoveMouseArgs;
  static const RecordDescription<A> description{
      {
          positional(&A::x, "x", "X", "Logical screen X coordinate"),
          positional(&A::y, "y", "Y", "Logical screen Y coordinate"),
      },
      "Examples:\n  kiv invoke input.moveMouse 1032.5 1212"};
  return description;
}

template <>
const RecordDescription<ClickPointArgs>& record_description<ClickPointArgs>() {
  using A = ClickPointArgs;
  static const RecordDescription<A> description{
      {
          positional(&A::x, "x", "X", "X coordinate in the selected coordinate basis"),
          positional(&A::y, "y", "Y", "Y coordinate in the selected coordinate basis"),
          option(&A::relative_to, "relative_to",
                 "Coordinate basis. Defaults from --target: screen, window, or display"),
          option(&A::normalized, "normalized", "Interpret X and Y as normalized values in 0..=1"),
          option(&A::title, "title", "Window title text used with an app target", "TEXT"),
          option(&A::input_policy, "input_policy",
                 "Window input delivery policy. Valid only with --relative-to window"),
          option(&A::click_count, "click_count", "Number of consecutive clicks"),
          option(&A::click_interval_ms, "click_interval_ms", "Delay between clicks in milliseconds"),
      },
      "Examples:\n"
      "  kiv invoke input.clickPoint 1032.5 1212\n"
      "  kiv invoke input.clickPoint 0.5 0.5 --target app:com.apple.TextEdit --relative-to window --normalized\n"
      "  kiv invoke input.clickPoint 100 80 --target display:1 --relative-to display"};
  return description;
}

std::vector<CommandArguments> input_arguments() {
  return {
      command_arguments<FocusTextArgs>("input.focusText"),
      command_arguments<AxFocusTextArgs>("input.axFocusText"),
      command_arguments<TypeTextArgs>("input.typeText"),
      command_arguments<PasteTextArgs>("input.pasteText"),
      command_arguments<PressKeyArgs>("input.key"),
      command_arguments<PressKeysArgs>("input.keys"),
      command_arguments<InputKeyboardArgs>("input.keyboard"),
      command_arguments<MoveMouseArgs>("input.moveMouse"),
      command_arguments<ClickPointArgs>("input.clickPoint"),
  };
}

}  // namespace arguments
}  // namespace kiv::cli_invoke
