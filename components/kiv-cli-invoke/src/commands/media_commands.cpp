#include <memory>
#include <utility>

#include "commands/command_bodies.hpp"
#include "commands/report_texts.hpp"
#include "kiv/cli_invoke/args/media_control_args.hpp"
#include "kiv/cli_invoke/commands/media_control.hpp"
#include "kiv/cli_invoke/handler_arguments.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"

namespace kiv::cli_invoke::commands {

namespace {

using kiv::media_macos::MediaCommand;

constexpr const char* kNoPlatform = "no desktop platform is available in this process";

template <typename Args>
kiv::base::Status<InvokeFailure> take_args(InvokeCommandInput& input) {
  auto args = take_handler_args<Args>(input);
  if (!args) return kiv::base::err(std::move(args).error());
  return kiv::base::Ok{};
}

kiv::base::Status<InvokeFailure> take_control_args(InvokeCommandInput& input, MediaCommand command) {
  switch (command) {
    case MediaCommand::Play: return take_args<PlayArgs>(input);
    case MediaCommand::Pause: return take_args<PauseArgs>(input);
    case MediaCommand::Toggle: return take_args<TogglePlayPauseArgs>(input);
    case MediaCommand::Next: return take_args<NextArgs>(input);
    case MediaCommand::Previous: break;
  }
  return take_args<PreviousArgs>(input);
}

InvokeFailure no_platform() {
  return command_failed(kiv::media_macos::MediaError::native(kNoPlatform).to_string());
}

// The process's own media players; the platform lives as long as the process.
kiv::platform::MediaPlayers* process_players() {
  auto platform = kiv::driver_macos::native::current_platform();
  return platform ? &platform->media() : nullptr;
}

}  // namespace

InvokeOutcome now_playing_body(InvokeCommandInput input, kiv::platform::MediaPlayers* players) {
  if (auto taken = take_args<NowPlayingArgs>(input); !taken) return kiv::base::err(std::move(taken).error());
  if (input.target) {
    return kiv::base::err(
        command_failed("mediaControl.nowPlaying cannot use --target; the macOS now-playing state is system-wide"));
  }
  if (input.dry_run) return InvokeCommandOutput{};
  if (!players) return kiv::base::err(no_platform());
  auto state = kiv::media_macos::now_playing(*players);
  if (!state) return kiv::base::err(command_failed(state.error().to_string()));
  auto output = media_control::now_playing_state_output(*state);
  if (!output) return kiv::base::err(command_failed(std::move(output).error()));
  return std::move(*output);
}

InvokeOutcome media_control_body(InvokeCommandInput input, MediaCommand command,
                                 kiv::platform::MediaPlayers* players) {
  if (auto taken = take_control_args(input, command); !taken) return kiv::base::err(std::move(taken).error());
  if (input.target) {
    return kiv::base::err(
        command_failed(input.command_id + " cannot use --target; macOS media controls are system-wide"));
  }
  // A dry run never acts: nothing is read or sent.
  if (input.dry_run) return InvokeCommandOutput{};
  if (!players) return kiv::base::err(no_platform());
  auto outcome = media_control::control_media(*players, command);
  if (!outcome) return kiv::base::err(command_failed(std::move(outcome).error()));
  auto output = media_control::media_control_output(*outcome);
  if (!output) return kiv::base::err(command_failed(std::move(output).error()));
  return std::move(*output);
}

namespace media_control {

namespace {

InvokeTask control_task(InvokeCommandInput input, MediaCommand command) {
  return InvokeTask::deferred([input = std::move(input), command]() mutable {
    return media_control_body(std::move(input), command, process_players());
  });
}

}  // namespace

InvokeTask now_playing(InvokeCommandInput input) {
  return InvokeTask::deferred(
      [input = std::move(input)]() mutable { return now_playing_body(std::move(input), process_players()); });
}

InvokeTask play(InvokeCommandInput input) { return control_task(std::move(input), MediaCommand::Play); }
InvokeTask pause(InvokeCommandInput input) { return control_task(std::move(input), MediaCommand::Pause); }
InvokeTask toggle_play_pause(InvokeCommandInput input) { return control_task(std::move(input), MediaCommand::Toggle); }
InvokeTask next(InvokeCommandInput input) { return control_task(std::move(input), MediaCommand::Next); }
InvokeTask previous(InvokeCommandInput input) { return control_task(std::move(input), MediaCommand::Previous); }

}  // namespace media_control
}  // namespace kiv::cli_invoke::commands
