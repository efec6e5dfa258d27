#include <optional>

#include "kiv/media_macos/media.hpp"

namespace kiv::media_macos {

std::string_view command_name(MediaCommand command) {
  switch (command) {
    case MediaCommand::Play: return "play";
    case MediaCommand::Pause: return "pause";
    case MediaCommand::Toggle: return "toggle";
    case MediaCommand::Next: return "next";
    case MediaCommand::Previous: break;
  }
  return "previous";
}

kiv::platform::MediaMethod mpris_method(MediaCommand command) {
  using kiv::platform::MediaMethod;
  switch (command) {
    case MediaCommand::Play: return MediaMethod::Play;
    case MediaCommand::Pause: return MediaMethod::Pause;
    case MediaCommand::Toggle: return MediaMethod::PlayPause;
    case MediaCommand::Next: return MediaMethod::Next;
    case MediaCommand::Previous: break;
  }
  return MediaMethod::Previous;
}

namespace {

// Two absent values are equal; an absent and a present one differ.
bool same_item(const NowPlayingState& a, const NowPlayingState& b) {
  return a.content_item_id == b.content_item_id && a.title == b.title && a.artist == b.artist;
}

bool verdict(MediaCommand command, const NowPlayingState& before, const NowPlayingState& after) {
  switch (command) {
    case MediaCommand::Play: return after.present && after.is_playing;
    case MediaCommand::Pause: return after.present && !after.is_playing;
    case MediaCommand::Toggle: return before.present && after.present && before.is_playing != after.is_playing;
    case MediaCommand::Next:
    case MediaCommand::Previous: break;
  }
  return before.present && after.present && !same_item(before, after);
}

template <typename T>
kiv::base::Json or_null(const std::optional<T>& value) {
  return value ? kiv::base::Json(*value) : kiv::base::Json(nullptr);
}

}  // namespace

MediaControlOutcome MediaControlOutcome::make(MediaCommand command, const NowPlayingState& before,
                                              const NowPlayingState& after) {
  return MediaControlOutcome{std::string(command_name(command)), build_now_playing_output(before),
                             build_now_playing_output(after), verdict(command, before, after)};
}

MediaError MediaError::native(std::string message, std::optional<std::string> recovery) {
  return MediaError{Native{std::move(message), recovery ? std::move(*recovery) : std::string(kDefaultRecovery)}};
}

MediaError MediaError::command_failed(MediaCommand command, const std::string& player,
                                      const kiv::platform::Error& error) {
  const std::string call = "MPRIS " + std::string(kiv::platform::media_method_name(mpris_method(command)));
  if (error.kind == kiv::platform::ErrorKind::timed_out) {
    return MediaError{CommandFailed{std::string(command_name(command)),
                                    "player " + player + " did not answer " + call + " (" + error.message + ")",
                                    "retry when the player answers"}};
  }
  return MediaError{CommandFailed{std::string(command_name(command)),
                                  call + " on " + player + " failed: " + error.message,
                                  "check that the player takes this command now and retry"}};
}

std::string MediaError::to_string() const {
  if (const auto* failure = std::get_if<Native>(&kind)) {
    return "macos now-playing read failed: " + failure->message + "; recovery=" + failure->recovery;
  }
  if (const auto* failure = std::get_if<CommandFailed>(&kind)) {
    return "media command " + failure->command + " failed: " + failure->message + "; recovery=" + failure->recovery;
  }
  return "now-playing read is only available on macOS";
}

NowPlayingOutput build_now_playing_output(const NowPlayingState& state) {
  NowPlayingOutput out;
  static_cast<NowPlayingState&>(out) = state;
  return out;
}

void to_json(kiv::base::Json& out, const NowPlayingOutput& output) {
  out = kiv::base::Json::object();
  out["schema_version"] = output.schema_version;
  out["present"] = output.present;
  out["is_playing"] = output.is_playing;
  out["source_bundle_id"] = or_null(output.source_bundle_id);
  out["title"] = or_null(output.title);
  out["artist"] = or_null(output.artist);
  out["album"] = or_null(output.album);
  out["duration_seconds"] = or_null(output.duration_seconds);
  out["elapsed_seconds"] = or_null(output.elapsed_seconds);
  out["playback_rate"] = or_null(output.playback_rate);
  out["content_item_id"] = or_null(output.content_item_id);
  out["supports_like"] = or_null(output.supports_like);
  out["is_liked"] = or_null(output.is_liked);
}

void to_json(kiv::base::Json& out, const MediaControlOutcome& outcome) {
  out = kiv::base::Json::object();
  out["command"] = outcome.command;
  out["before"] = outcome.before;
  out["after"] = outcome.after;
  out["verified"] = outcome.verified;
}

}  // namespace kiv::media_macos
