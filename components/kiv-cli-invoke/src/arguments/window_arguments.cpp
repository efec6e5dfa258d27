// Arguments of the window.* commands.

#include "arguments/namespace_arguments.hpp"
#include "arguments/record_codec.hpp"
#include "kiv/cli_invoke/args/window_args.hpp"

namespace kiv::cli_invoke {

std::string_view variant_name(WindowClickPolicyArg value) {
  return arguments::kPolicyNames[static_cast<std::size_t>(value)];
}

namespace arguments {

constexpr std::string_view kTitleHelp = "Window title text used to select the capture target";

template <>
const RecordDescription<ListWindowsArgs>& record_description<ListWindowsArgs>() {
  static const RecordDescription<ListWindowsArgs> description{{}, "Examples:\n  kiv invoke window.list --wide"};
  return description;
}

template <>
const RecordDescription<CaptureWindowArgs>& record_description<CaptureWindowArgs>() {
  using A = CaptureWindowArgs;
  static const RecordDescription<A> description{
      {option(&A::title, "title", kTitleHelp, "TEXT")},
      "Examples:\n  kiv invoke window.capture --target com.apple.TextEdit --title Untitled"};
  return description;
}

template <>
const RecordDescription<FindWindowTextArgs>& record_description<FindWindowTextArgs>() {
  using A = FindWindowTextArgs;
  static const RecordDescription<A> description{
      {
          positional(&A::query, "query", "TEXT", "Text to locate in the selected window"),
          option(&A::title, "title", kTitleHelp),
      },
      "Examples:\n  kiv invoke window.findText \"Settings\" --title Preferences"};
  return description;
}

template <>
const RecordDescription<WaitForWindowTextArgs>& record_description<WaitForWindowTextArgs>() {
  using A = WaitForWindowTextArgs;
  static const RecordDescription<A> description{
      {
          positional(&A::query, "query", "TEXT", "Text to wait for in the selected window"),
          option(&A::title, "title", kTitleHelp),
      },
      "Examples:\n  kiv invoke window.waitForText \"Ready\" --title Import"};
  return description;
}

template <>
const RecordDescription<ClickWindowTextArgs>& record_description<ClickWindowTextArgs>() {
  using A = ClickWindowTextArgs;
  static const RecordDescription<A> description{
      {
          positional(&A::query, "query", "TEXT", "Text anchor to click in the selected window"),
          option(&A::title, "title", kTitleHelp),
          option(&A::index, "index", "Zero-based OCR candidate index from this invocation's capture", {}, "0"),
          option(&A::input_policy, "input_policy", "Driver policy used to deliver the click"),
          option(&A::click_count, "click_count", "Number of clicks to deliver"),
          option(&A::click_interval_ms, "click_interval_ms", "Delay between repeated clicks"),
      },
      "Examples:\n"
      "  kiv invoke window.clickText \"Continue\" --title Setup\n"
      "  kiv invoke window.clickText \"AGENTS.md\" --index 1"};
  return description;
}

std::vector<CommandArguments> window_arguments() {
  return {
      command_arguments<ListWindowsArgs>("window.list"),
      command_arguments<CaptureWindowArgs>("window.capture"),
      command_arguments<FindWindowTextArgs>("window.findText"),
      command_arguments<WaitForWindowTextArgs>("window.waitForText"),
      command_arguments<ClickWindowTextArgs>("window.clickText"),
  };
}

}  // namespace arguments
}  // namespace kiv::cli_invoke
