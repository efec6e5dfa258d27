#include "kiv/platform/input_sequences.hpp"

namespace kiv::platform {

std::vector<InputEvent> click_events(Point at, MouseButton button, std::int64_t count,
                                     std::chrono::milliseconds interval, std::optional<Point> restore_to) {
  std::int64_t clicks = count < 1 ? 1 : count;
  std::vector<InputEvent> events;
  events.emplace_back(PointerMove{at});
  events.emplace_back(Pause{kSettleAfterMove});
  for (std::int64_t i = 1; i <= clicks; ++i) {
    int state = static_cast<int>(i);
    events.emplace_back(ButtonDown{button, at, state});
    events.emplace_back(ButtonUp{button, at, state});
    if (i < clicks && interval.count() > 0) events.emplace_back(Pause{interval});
  }
  if (restore_to) events.emplace_back(PointerMove{*restore_to});
  return events;
}

std::vector<InputEvent> key_combination_events(std::span<const KeyCode> keys) {
  std::vector<InputEvent> events;
  ModifierFlags flags;
  for (KeyCode code : keys) {
    Modifier m{};
    if (modifier_for_key(code, m)) flags = flags.with(m);
    events.emplace_back(KeyDown{code, flags});
  }
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    Modifier m{};
    if (modifier_for_key(*it, m)) flags = flags.without(m);
    events.emplace_back(KeyUp{*it, flags});
  }
  return events;
}

}  // namespace kiv::platform
