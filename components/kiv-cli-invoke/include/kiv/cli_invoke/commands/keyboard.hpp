#pragma once
// The keyboard commands (input.key, input.keys, input.typeText,
// input.pasteText, input.keyboard): their action lists, the one executor
// they share and its output; and the text focus commands (input.focusText,
// input.axFocusText).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/cli_invoke/args/input_args.hpp"
#include "kiv/cli_invoke/model.hpp"
#include "kiv/cli_invoke/output.hpp"
#include "kiv/cli_invoke/target.hpp"
#include "kiv/driver_common/accessibility.hpp"
#include "kiv/driver_common/delivery.hpp"
#include "kiv/driver_common/input.hpp"
#include "kiv/driver_macos/accessibility_api.hpp"
#include "kiv/driver_macos/input_api.hpp"
#include "kiv/driver_macos/window_api.hpp"

namespace kiv::cli_invoke::commands::keyboard {

// The typing delay of every type_text action the commands build.
inline constexpr kiv::base::Duration kCommandTypingDelay = kiv::base::Duration::from_millis(8);

// One element of an input.keyboard action list.
struct KeyboardActionArg {
  struct Press {
    std::vector<std::string> keys;
    std::optional<std::uint32_t> count;
    std::optional<std::uint64_t> interval_ms;
    friend bool operator==(const Press&, const Press&) = default;
  };
  struct TypeText {
    std::string text;
    friend bool operator==(const TypeText&, const TypeText&) = default;
  };
  struct PasteText {
    std::string text;
    friend bool operator==(const PasteText&, const PasteText&) = default;
  };
  std::variant<Press, TypeText, PasteText> kind;
  friend bool operator==(const KeyboardActionArg&, const KeyboardActionArg&) = default;
};

// A JSON array of actions, each an object tagged by "kind" (anywhere among
// its members) or an array [kind, members...]. The error is the reader's
// description with " at line {} column {}".
kiv::base::Result<std::vector<KeyboardActionArg>, std::string> read_keyboard_actions(std::string_view text);

// The driver actions of the list, each with the record's policy; errors
// read "invalid keyboard actions: {}".
kiv::base::Result<std::vector<kiv::driver_common::KeyboardInput>, std::string> into_keyboard_inputs(
    InputKeyboardArgs args);

// Without a target only foreground_preferred actions may run.
kiv::base::Status<InvokeFailure> validate_keyboard_policy(const std::optional<ExecutionTarget>& target,
                                                          const std::vector<kiv::driver_common::KeyboardInput>& inputs);

// The single actions of input.key, input.keys, input.typeText and input.pasteText.
kiv::driver_common::KeyboardInput press_key_input(const PressKeyArgs& args);
kiv::driver_common::KeyboardInput press_keys_input(const PressKeysArgs& args);
kiv::driver_common::KeyboardInput type_text_input(const TypeTextArgs& args);
kiv::driver_common::KeyboardInput paste_text_input(const PasteTextArgs& args);

// The list one of the five keyboard commands executes, decoded from its
// input as its handler decodes it.
kiv::base::Result<std::vector<kiv::driver_common::KeyboardInput>, std::string> decode_keyboard_input(
    const InvokeCommandInput& input);

// What the keyboard commands reach the desktop through.
struct KeyboardFacades {
  const kiv::driver_macos::InputApi& input;
  const kiv::driver_macos::WindowApi& windows;
};

using KeyboardOutcome =
    kiv::base::Result<std::optional<std::vector<kiv::driver_common::InputActionResult>>, InvokeFailure>;

// The recipient of the input's target, one driver call for the whole list,
// then `keyboard_output`.
InvokeOutcome execute_keyboard(const InvokeCommandInput& input, std::vector<kiv::driver_common::KeyboardInput> inputs,
                               const KeyboardFacades& facades);
// Records the delivered results (also those completed before a failure)
// and builds the command's output.
InvokeOutcome keyboard_output(const InvokeCommandInput& input, KeyboardOutcome outcome);

// The whole body of one of the five keyboard commands.
InvokeOutcome keyboard_command_body(InvokeCommandInput input, const KeyboardFacades& facades);

// The text focus result with its report; `candidate` is the AX path a
// frontend supplied, if any.
kiv::base::Result<InvokeCommandOutput, std::string> focus_text_output(kiv::driver_common::AxFocusResult result,
                                                                      const std::string& candidate);
InvokeOutcome focus_text_body(InvokeCommandInput input, const kiv::driver_macos::AccessibilityApi& accessibility);

InvokeTask press_key(InvokeCommandInput input);
InvokeTask press_keys(InvokeCommandInput input);
InvokeTask type_text(InvokeCommandInput input);
InvokeTask paste_text(InvokeCommandInput input);
InvokeTask input_keyboard(InvokeCommandInput input);
InvokeTask focus_text(InvokeCommandInput input);
InvokeTask ax_focus_text(InvokeCommandInput input);

}  // namespace kiv::cli_invoke::commands::keyboard
