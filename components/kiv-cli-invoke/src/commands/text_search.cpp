#include "commands/text_search.hpp"

#include <thread>
#include <utility>

#include "kiv/base/process_stops.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/cli_invoke/artifact.hpp"

namespace kiv::cli_invoke::commands {

TextWaitClock TextWaitClock::system() {
  return TextWaitClock{[] { return std::chrono::steady_clock::now(); },
                       [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
                       [] {
                         kiv::base::watch_stops();
                         return kiv::base::time_stopped();
                       }};
}

kiv::base::Result<TextAttempt, std::string> search_for_text(std::string_view command_id, std::string_view query,
                                                            bool wait, const TextAttemptRun& attempt,
                                                            const TextWaitClock& clock) {
  const auto stopped = [&] { return wait && clock.stopped ? clock.stopped() : std::chrono::milliseconds(0); };
  const auto start = clock.now();
  for (;;) {
    const auto stopped_before = stopped();
    auto found = attempt();
    if (!found) return found;
    if (!wait || !found->matches.matches.empty()) return found;
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start);
    if (elapsed > kTextWaitWholeSeconds) {
      if (stopped() > stopped_before) continue;
      return kiv::base::err(std::string(command_id) + " did not find text " + kiv::base::debug_quote(query) +
                            " before timeout");
    }
    clock.sleep_for(kTextPollPause);
  }
}

void record_text_source(std::string_view purpose, const kiv::driver_common::Capture& capture) {
  const kiv::driver_common::RgbaImage& image = capture.image;
  artifact::emit_png(purpose, artifact::RgbaImageView{image.width, image.height, image.pixels});
}

}  // namespace kiv::cli_invoke::commands
