#include "kiv/driver_common/input.hpp"

#include <array>

#include "kiv/driver_common/json_forms.hpp"
#include "kiv/driver_common/text.hpp"

namespace kiv::driver_common {
namespace {

template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace

using kiv::base::Json;

std::string_view policy_name(InputPolicy policy) {
  static constexpr std::array<std::string_view, 3> kNames = {"background_only", "background_preferred",
                                                             "foreground_preferred"};
  return kNames.at(static_cast<std::size_t>(policy));
}

std::string_view strategy_name(WindowClickStrategy strategy) {
  static constexpr std::array<std::string_view, 2> kNames = {"chromium_compatible", "pid_targeted"};
  return kNames.at(static_cast<std::size_t>(strategy));
}

std::string_view debug_name(TextSubmit submit) {
  static constexpr std::array<std::string_view, 5> kNames = {"No", "Return", "Search", "Done", "Go"};
  return kNames.at(static_cast<std::size_t>(submit));
}

PressKeysOptions PressKeysOptions::from(KeyPressOptions options) {
  PressKeysOptions keys;
  keys.settle = options.settle;
  const std::string_view key = options.key;
  if (trim_unicode_whitespace(key) == "+") {
    keys.keys.emplace_back("+");
    return keys;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = key.find('+', start);
    const std::string_view piece = key.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    keys.keys.emplace_back(trim_unicode_whitespace(piece));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return keys;
}

void to_json(Json& out, InputPolicy policy) { out = std::string(policy_name(policy)); }
void to_json(Json& out, WindowClickStrategy strategy) { out = std::string(strategy_name(strategy)); }

void to_json(Json& out, const Click& click) {
  out = std::visit(Overloaded{
                       [](const Click::Single&) { return Json("single"); },
                       [](const Click::Double& d) {
                         Json body = Json::object();
                         body["interval"] = duration_json(d.interval);
                         return Json::object({{"double", std::move(body)}});
                       },
                       [](const Click::Repeated& r) {
                         Json body = Json::object();
                         body["count"] = static_cast<unsigned>(r.count);
                         body["interval"] = duration_json(r.interval);
                         return Json::object({{"repeated", std::move(body)}});
                       },
                   },
                   click.kind);
}

void to_json(Json& out, const ClickOptions& options) {
  out = Json::object();
  out["policy"] = options.policy;
  out["click"] = options.click;
  out["window_strategy"] = options.window_strategy;
}

}  // namespace kiv::driver_common
