// Arguments of the screen.* commands.

#include "arguments/namespace_arguments.hpp"
#include "arguments/record_codec.hpp"
#include "kiv/cli_invoke/args/screen_args.hpp"

namespace kiv::cli_invoke::arguments {

template <>
const RecordDescription<CaptureRegionArgs>& record_description<CaptureRegionArgs>() {
  using A = CaptureRegionArgs;
  static const RecordDescription<A> description{
      {
          option(&A::x, "x", "Region left coordinate in logical display space"),
          option(&A::y, "y", "Region top coordinate in logical display space"),
          option(&A::width, "width", "Region width; must be greater than zero"),
          option(&A::height, "height", "Region height; must be greater than zero"),
          option(&A::label, "label", "Human-readable capture label"),
      },
      "Examples:\n  kiv invoke screen.captureRegion --x 0 --y 0 --width 800 --height 600"};
  return description;
}

template <>
const RecordDescription<FindScreenTextArgs>& record_description<FindScreenTextArgs>() {
  using A = FindScreenTextArgs;
  static const RecordDescription<A> description{
      {positional(&A::query, "query", "TEXT", "Text to locate in the captured image")},
      "Examples:\n"
      "  # Find text on the current screen\n"
      "  kiv invoke screen.findText \"Settings\"\n"
      "\n"
      "  # Emit OCR matches as JSON\n"
      "  kiv invoke screen.findText \"Settings\" --json"};
  return description;
}

template <>
const RecordDescription<WaitForScreenTextArgs>& record_description<WaitForScreenTextArgs>() {
  using A = WaitForScreenTextArgs;
  static const RecordDescription<A> description{
      {positional(&A::query, "query", "TEXT", "Text to wait for in the captured image")},
                                  "Examples:\n  kiv invoke screen.waitForText \"Ready\""};
  return description;
}

template <>
const RecordDescription<ClickScreenTextArgs>& record_description<ClickScreenTextArgs>() {
  using A = ClickScreenTextArgs;
  static const RecordDescription<A> description{{positional(&A::query, "query", "TEXT", "Text anchor to click")},
                                  "Examples:\n  kiv invoke screen.clickText \"Continue\""};
  return description;
}

std::vector<CommandArguments> screen_arguments() {
  return {
      command_arguments<CaptureRegionArgs>("screen.captureRegion"),
      command_arguments<FindScreenTextArgs>("screen.findText"),
      command_arguments<WaitForScreenTextArgs>("screen.waitForText"),
      command_arguments<ClickScreenTextArgs>("screen.clickText"),
  };
}

}  // namespace kiv::cli_invoke::arguments
