#include "kiv/platform/input_sequences.hpp"

#include <cstdio>

#include "kiv/base/utf8.hpp"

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

bool has_key_for_control(char32_t cp) {
  if (cp == U'\t' || cp == U'\n' || cp == U'\r' || cp == U'\b' || cp == 0x1b) return true;
  return !(cp < 0x20 || (cp >= 0x7f && cp < 0xa0));
}

Status check_typed_text(std::string_view text) {
  while (!text.empty()) {
    auto step = kiv::base::decode_utf8_step(text);
    if (!step.valid) return fail(ErrorKind::invalid_argument, "text is not valid UTF-8");
    if (!has_key_for_control(step.code_point)) {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(step.code_point));
      return fail(ErrorKind::invalid_argument,
                  std::string("text holds a control character that cannot be typed (") + name + ")",
                  "remove the control character from the text");
    }
    text.remove_prefix(step.length);
  }
  return ok();
}

}  // namespace kiv::platform
