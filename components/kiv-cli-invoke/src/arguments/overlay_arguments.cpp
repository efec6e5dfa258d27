// Arguments of the overlay.* commands. Only the status text has a help line.

#include "arguments/namespace_arguments.hpp"
#include "arguments/record_codec.hpp"
#include "kiv/cli_invoke/args/overlay_args.hpp"

namespace kiv::cli_invoke::arguments {
namespace {

// OutlineArgs and CaptureFrameArgs share their fields.
template <typename A>
std::vector<Field<A>> outline_fields() {
  return {
      option(&A::x, "x"),
      option(&A::y, "y"),
      option(&A::width, "width"),
      option(&A::height, "height"),
      option(&A::label, "label"),
      option(&A::label_visible, "label_visible"),
      option(&A::padding, "padding"),
      option(&A::border_color, "border_color"),
      option(&A::border_width, "border_width"),
      option(&A::corner_radius, "corner_radius"),
      option(&A::motion_duration_ms, "motion_duration_ms"),
      option(&A::hold_duration_ms, "hold_duration_ms"),
  };
}

}  // namespace

template <>
const RecordDescription<OutlineArgs>& record_description<OutlineArgs>() {
  static const RecordDescription<OutlineArgs> description{
      outline_fields<OutlineArgs>(),
      "Examples:\n  kiv invoke overlay.outline --x 20 --y 20 --width 400 --height 240 --label Selection"};
  return description;
}

template <>
const RecordDescription<CaptureFrameArgs>& record_description<CaptureFrameArgs>() {
  static const RecordDescription<CaptureFrameArgs> description{
      outline_fields<CaptureFrameArgs>(),
      "Examples:\n  kiv invoke overlay.captureFrame --x 20 --y 20 --width 800 --height 600"};
  return description;
}

template <>
const RecordDescription<CursorArgs>& record_description<CursorArgs>() {
  using A = CursorArgs;
  static const RecordDescription<A> description{
      {
          option(&A::x, "x"),
          option(&A::y, "y"),
          option(&A::label, "label"),
          option(&A::label_visible, "label_visible"),
          option(&A::svg, "svg"),
          option(&A::padding, "padding"),
          option(&A::foreground_color, "foreground_color"),
          option(&A::background_color, "background_color"),
          option(&A::corner_radius, "corner_radius"),
          option(&A::sprite_size, "sprite_size"),
          option(&A::motion_duration_ms, "motion_duration_ms"),
          option(&A::hold_duration_ms, "hold_duration_ms"),
      },
      "Examples:\n  kiv invoke overlay.cursor --x 320 --y 240 --label KIV"};
  return description;
}

template <>
const RecordDescription<StatusArgs>& record_description<StatusArgs>() {
  using A = StatusArgs;
  static const RecordDescription<A> description{
      {
          option(&A::x, "x"),
          option(&A::y, "y"),
          positional(&A::text, "text", "TEXT", "Status text to present"),
          option(&A::padding, "padding"),
          option(&A::foreground_color, "foreground_color"),
          option(&A::background_color, "background_color"),
          option(&A::corner_radius, "corner_radius"),
          option(&A::motion_duration_ms, "motion_duration_ms"),
          option(&A::hold_duration_ms, "hold_duration_ms"),
      },
      "Examples:\n  kiv invoke overlay.status \"Click delivered\" --x 320 --y 240"};
  return description;
}

template <>
const RecordDescription<ClickTargetArgs>& record_description<ClickTargetArgs>() {
  using A = ClickTargetArgs;
  static const RecordDescription<A> description{
      {
          option(&A::x, "x"),
          option(&A::y, "y"),
          option(&A::width, "width"),
          option(&A::height, "height"),
          option(&A::outline_label, "outline_label"),
          option(&A::outline_label_visible, "outline_label_visible"),
          option(&A::cursor_label, "cursor_label"),
          option(&A::cursor_label_visible, "cursor_label_visible"),
          option(&A::status, "status"),
          option(&A::outline_padding, "outline_padding"),
          option(&A::border_color, "border_color"),
          option(&A::border_width, "border_width"),
          option(&A::outline_corner_radius, "outline_corner_radius"),
          option(&A::status_padding, "status_padding"),
          option(&A::status_foreground_color, "status_foreground_color"),
          option(&A::status_background_color, "status_background_color"),
          option(&A::status_corner_radius, "status_corner_radius"),
          option(&A::motion_duration_ms, "motion_duration_ms"),
          option(&A::hold_duration_ms, "hold_duration_ms"),
      },
      "Examples:\n  kiv invoke overlay.clickTarget --x 20 --y 20 --width 200 --height 80 --status Ready"};
  return description;
}

std::vector<CommandArguments> overlay_arguments() {
  return {
      command_arguments<OutlineArgs>("overlay.outline"),
      command_arguments<CursorArgs>("overlay.cursor"),
      command_arguments<StatusArgs>("overlay.status"),
      command_arguments<CaptureFrameArgs>("overlay.captureFrame"),
      command_arguments<ClickTargetArgs>("overlay.clickTarget"),
  };
}

}  // namespace kiv::cli_invoke::arguments
