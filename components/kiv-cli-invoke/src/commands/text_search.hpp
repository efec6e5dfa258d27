#pragma once
// The search loop the text commands share: capture and recognise, once or
// until the text shows up, then record the image that was searched.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"
#include "kiv/driver_common/capture.hpp"
#include "kiv/driver_common/vision/ocr.hpp"

namespace kiv::cli_invoke::commands {

// The clock a text wait reads and blocks on; tests pass their own.
struct TextWaitClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep_for;
  // The time the process has spent stopped so far (Ctrl-Z, SIGSTOP); none
  // counts as never stopped.
  std::function<std::chrono::milliseconds()> stopped;

  // steady_clock, a blocking sleep of the calling thread and the process's
  // measured stops.
  static TextWaitClock system();
};

// One capture and the matches found on it.
struct TextAttempt {
  kiv::driver_common::OcrMatches matches;
  kiv::driver_common::Capture capture;
};
using TextAttemptRun = std::function<kiv::base::Result<TextAttempt, std::string>()>;

inline constexpr std::chrono::milliseconds kTextPollPause{100};
inline constexpr std::chrono::seconds kTextWaitWholeSeconds{4};

// Without `wait`, the single attempt. With it, attempts until one finds a
// match, 100 ms apart; an attempt without one that ends after more than 4
// whole seconds fails with "{command_id} did not find text {query quoted}
// before timeout", unless the process was stopped during that attempt: its
// capture may be older than the stop, so one more attempt follows. A failed
// attempt ends the search with its text.
kiv::base::Result<TextAttempt, std::string> search_for_text(std::string_view command_id, std::string_view query,
                                                            bool wait, const TextAttemptRun& attempt,
                                                            const TextWaitClock& clock);

// Records the capture's image under `purpose` without waiting for it.
void record_text_source(std::string_view purpose, const kiv::driver_common::Capture& capture);

}  // namespace kiv::cli_invoke::commands
