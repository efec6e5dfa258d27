// Arguments of the mediaControl.* commands (none has arguments of its own).

#include "arguments/namespace_arguments.hpp"
#include "arguments/record_codec.hpp"
#include "kiv/cli_invoke/args/media_control_args.hpp"

namespace kiv::cli_invoke::arguments {

template <>
const RecordDescription<NowPlayingArgs>& record_description<NowPlayingArgs>() {
  static const RecordDescription<NowPlayingArgs> description{{}, "Examples:\n  kiv invoke mediaControl.nowPlaying"};
  return description;
}

template <>
const RecordDescription<PlayArgs>& record_description<PlayArgs>() {
  static const RecordDescription<PlayArgs> description{{}, "Examples:\n  kiv invoke mediaControl.play"};
  return description;
}

template <>
const RecordDescription<PauseArgs>& record_description<PauseArgs>() {
  static const RecordDescription<PauseArgs> description{{}, "Examples:\n  kiv invoke mediaControl.pause"};
  return description;
}

template <>
const RecordDescription<TogglePlayPauseArgs>& record_description<TogglePlayPauseArgs>() {
  static const RecordDescription<TogglePlayPauseArgs> description{
      {}, "Examples:\n  kiv invoke mediaControl.togglePlayPause"};
  return description;
}

template <>
const RecordDescription<NextArgs>& record_description<NextArgs>() {
  static const RecordDescription<NextArgs> description{{}, "Examples:\n  kiv invoke mediaControl.next"};
  return description;
}

template <>
const RecordDescription<PreviousArgs>& record_description<PreviousArgs>() {
  static const RecordDescription<PreviousArgs> description{{}, "Examples:\n  kiv invoke mediaControl.previous"};
  return description;
}

std::vector<CommandArguments> media_control_arguments() {
  return {
      command_arguments<NowPlayingArgs>("mediaControl.nowPlaying"),
      command_arguments<PlayArgs>("mediaControl.play"),
      command_arguments<PauseArgs>("mediaControl.pause"),
      command_arguments<TogglePlayPauseArgs>("mediaControl.togglePlayPause"),
      command_arguments<NextArgs>("mediaControl.next"),
      command_arguments<PreviousArgs>("mediaControl.previous"),
  };
}

}  // namespace kiv::cli_invoke::arguments
