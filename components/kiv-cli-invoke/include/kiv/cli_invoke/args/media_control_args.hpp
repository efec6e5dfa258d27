#pragma once
// Argument records of the mediaControl.* commands (none has arguments).

namespace kiv::cli_invoke {

struct NowPlayingArgs {
  bool operator==(const NowPlayingArgs&) const = default;
};

struct PlayArgs {
  bool operator==(const PlayArgs&) const = default;
};

struct PauseArgs {
  bool operator==(const PauseArgs&) const = default;
};

struct TogglePlayPauseArgs {
  bool operator==(const TogglePlayPauseArgs&) const = default;
};

struct NextArgs {
  bool operator==(const NextArgs&) const = default;
};

struct PreviousArgs {
  bool operator==(const PreviousArgs&) const = default;
};

}  // namespace kiv::cli_invoke
