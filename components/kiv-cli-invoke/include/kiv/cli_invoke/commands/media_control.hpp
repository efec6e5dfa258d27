#pragma once
// The mediaControl.* commands: the now-playing state of the desktop, and
// transport commands with a verdict read from the state before and after.

#include <string>

#include "kiv/base/result.hpp"
#include "kiv/cli_invoke/model.hpp"
#include "kiv/cli_invoke/output.hpp"
#include "kiv/media_macos/media.hpp"

namespace kiv::cli_invoke::commands::media_control {

// Sends one command through the media adapter; failures as their display text.
kiv::base::Result<kiv::media_macos::MediaControlOutcome, std::string> control_media(
    kiv::platform::MediaPlayers& players, kiv::media_macos::MediaCommand command);

// "State", then when present "Title" and, when present and not blank,
// "Artist", "Album", "Source"; "Elapsed" and "Duration" as "{:.3} s".
InvokeReport now_playing_report(const kiv::media_macos::NowPlayingOutput& output);
// "nothing playing", or "{playing|paused}: {title}[ — {artist}][ ({source})]".
std::string now_playing_summary(const kiv::media_macos::NowPlayingOutput& output);

kiv::base::Result<InvokeCommandOutput, std::string> now_playing_state_output(
    const kiv::media_macos::NowPlayingState& state);
// "Command", "Verified", "Before", "After".
kiv::base::Result<InvokeCommandOutput, std::string> media_control_output(
    const kiv::media_macos::MediaControlOutcome& outcome);

InvokeTask now_playing(InvokeCommandInput input);
InvokeTask play(InvokeCommandInput input);
InvokeTask pause(InvokeCommandInput input);
InvokeTask toggle_play_pause(InvokeCommandInput input);
InvokeTask next(InvokeCommandInput input);
InvokeTask previous(InvokeCommandInput input);

}  // namespace kiv::cli_invoke::commands::media_control
