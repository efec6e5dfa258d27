#pragma once
// Input a caller asks the driver to deliver: clicks, keys, text, the
// recipient of keyboard input and the delivery policy.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kiv/base/duration.hpp"
#include "kiv/base/json.hpp"
#include "kiv/driver_common/window.hpp"

namespace kiv::driver_common {

// How far a delivery may disturb the user's foreground.
enum class InputPolicy : std::uint8_t {
  BackgroundOnly,       // bringing the target to the front is forbidden
  BackgroundPreferred,  // delivery without bringing the target to the front is preferred
  ForegroundPreferred,  // bringing the target's application to the front is preferred
};

// "background_only", "background_preferred", "foreground_preferred".
std::string_view policy_name(InputPolicy policy);

struct Click {
  struct Single {
    friend bool operator==(const Single&, const Single&) = default;
  };
  struct Double {
    kiv::base::Duration interval;  // between the two clicks
    friend bool operator==(const Double&, const Double&) = default;
  };
  struct Repeated {
    std::uint8_t count = 1;
    kiv::base::Duration interval;  // between clicks
    friend bool operator==(const Repeated&, const Repeated&) = default;
  };

  std::variant<Single, Double, Repeated> kind;

  static Click single() { return {Single{}}; }
  static Click double_click(kiv::base::Duration interval) { return {Double{interval}}; }
  static Click repeated(std::uint8_t count, kiv::base::Duration interval) { return {Repeated{count, interval}}; }

  friend bool operator==(const Click&, const Click&) = default;
};

// How a window-targeted click addresses the window.
enum class WindowClickStrategy : std::uint8_t { ChromiumCompatible, PidTargeted };

// "chromium_compatible", "pid_targeted".
std::string_view strategy_name(WindowClickStrategy strategy);

struct ClickOptions {
  InputPolicy policy = InputPolicy::BackgroundPreferred;
  Click click;
  WindowClickStrategy window_strategy = WindowClickStrategy::ChromiumCompatible;
  friend bool operator==(const ClickOptions&, const ClickOptions&) = default;
};

// The recipient of keyboard input; there is no implicit global recipient.
struct InputTarget {
  // The window's application; only the window's reference and process id
  // identify it, the rest is re-observed.
  struct Window {
    driver_common::Window window;
    friend bool operator==(const Window&, const Window&) = default;
  };
  struct ApplicationBundleId {
    std::string bundle_id;
    friend bool operator==(const ApplicationBundleId&, const ApplicationBundleId&) = default;
  };
  // Whatever control has keyboard focus now.
  struct Foreground {
    friend bool operator==(const Foreground&, const Foreground&) = default;
  };

  std::variant<Window, ApplicationBundleId, Foreground> kind;

  friend bool operator==(const InputTarget&, const InputTarget&) = default;
};

// What to do after text has been entered; No submits nothing.
enum class TextSubmit : std::uint8_t { No, Return, Search, Done, Go };

// "No", "Return", "Search", "Done", "Go".
std::string_view debug_name(TextSubmit submit);

// One key or one shortcut given as a single text, such as "cmd+a".
struct KeyPressOptions {
  std::string key;
  kiv::base::Duration settle;  // wait after the press
  friend bool operator==(const KeyPressOptions&, const KeyPressOptions&) = default;
};

// One key combination, optionally repeated. Key names, duplicates, count and
// interval are checked where the keys are delivered.
struct PressKeysOptions {
  std::vector<std::string> keys;  // modifiers pressed first, released in reverse
  kiv::base::Duration interval;   // between repetitions; zero for one press
  kiv::base::Duration settle;     // wait after the last release
  std::uint32_t count = 1;        // complete press-release repetitions

  // Splits the shortcut at "+" and trims each name; a lone "+" (white space
  // around it allowed) is the plus key. Empty names are kept.
  static PressKeysOptions from(KeyPressOptions options);

  friend bool operator==(const PressKeysOptions&, const PressKeysOptions&) = default;
};

// Callers that have no inter-character delay use this one.
inline constexpr kiv::base::Duration kDefaultInterCharDelay = kiv::base::Duration::from_millis(8);

struct TypeTextOptions {
  InputPolicy policy = InputPolicy::BackgroundPreferred;
  bool replace_existing = false;  // replace the control's current text
  TextSubmit submit = TextSubmit::No;
  kiv::base::Duration inter_char_delay = kDefaultInterCharDelay;
  bool allow_clipboard_fallback = false;  // paste when typing is impossible
  kiv::base::Duration settle;
  friend bool operator==(const TypeTextOptions&, const TypeTextOptions&) = default;
};

struct PasteTextOptions {
  bool replace_existing = false;
  TextSubmit submit = TextSubmit::No;
  kiv::base::Duration settle;
  friend bool operator==(const PasteTextOptions&, const PasteTextOptions&) = default;
};

// One action of an ordered keyboard sequence: actions run one after the
// other, not as one combination and not as a transaction.
struct KeyboardInput {
  struct Press {
    PressKeysOptions options;
    InputPolicy policy = InputPolicy::BackgroundPreferred;
    friend bool operator==(const Press&, const Press&) = default;
  };
  struct TypeText {
    std::string text;
    TypeTextOptions options;  // carries the policy
    friend bool operator==(const TypeText&, const TypeText&) = default;
  };
  struct PasteText {
    std::string text;
    PasteTextOptions options;
    InputPolicy policy = InputPolicy::BackgroundPreferred;
    friend bool operator==(const PasteText&, const PasteText&) = default;
  };

  std::variant<Press, TypeText, PasteText> kind;

  friend bool operator==(const KeyboardInput&, const KeyboardInput&) = default;
};

void to_json(kiv::base::Json& out, InputPolicy policy);
void to_json(kiv::base::Json& out, WindowClickStrategy strategy);
// "single", {"double":{"interval":…}} or {"repeated":{"count":…,"interval":…}}
void to_json(kiv::base::Json& out, const Click& click);
// {"policy":…,"click":…,"window_strategy":…}
void to_json(kiv::base::Json& out, const ClickOptions& options);

}  // namespace kiv::driver_common
