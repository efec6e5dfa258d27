#include "client_inputs.hpp"

#include <fstream>
#include <sstream>

namespace probe {
namespace {

using kiv::base::err;
using kiv::base::Json;

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

double number(const Json& object, const char* key, double fallback = 0) {
  const Json* value = member(object, key);
  return value != nullptr && value->is_number() ? value->get<double>() : fallback;
}

std::string text(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

bool flag(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

Read<kiv::base::Duration> duration_of(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (value == nullptr) return kiv::base::Duration{};
  return duration(*value);
}

dc::ScreenPoint screen_point(const Json& value) { return {{number(value, "x"), number(value, "y")}}; }

dc::CurvePoint curve_point(const Json& value) { return {number(value, "x"), number(value, "y")}; }

std::optional<dc::TextMatcher> matcher(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  if (const Json* exact = member(*value, "exact")) return dc::TextMatcher::exact(exact->get<std::string>());
  return dc::TextMatcher::contains(text(*value, "contains"));
}

Read<dc::InputPolicy> policy(const Json& object) {
  std::string name = text(object, "policy");
  if (name.empty() || name == "background_preferred") return dc::InputPolicy::BackgroundPreferred;
  if (name == "background_only") return dc::InputPolicy::BackgroundOnly;
  if (name == "foreground_preferred") return dc::InputPolicy::ForegroundPreferred;
  return err("unknown policy: " + name);
}

}  // namespace

Read<Json> read_argument(const std::string& argument) {
  std::string body = argument;
  if (argument.starts_with('@')) {
    std::ifstream file(argument.substr(1), std::ios::binary);
    if (!file) return err("cannot read " + argument.substr(1));
    std::stringstream content;
    content << file.rdbuf();
    body = content.str();
  }
  auto parsed = kiv::base::parse_json_strict(body);
  if (!parsed) return err("invalid JSON argument: " + parsed.error().to_string());
  return std::move(parsed).value();
}

// {"secs": N, "nanos": N}
Read<kiv::base::Duration> duration(const Json& value) {
  const Json* secs = member(value, "secs");
  const Json* nanos = member(value, "nanos");
  kiv::base::Duration out;
  if (secs != nullptr) {
    if (!secs->is_number_unsigned()) return err(std::string("duration secs must be an unsigned integer"));
    out.secs = secs->get<std::uint64_t>();
  }
  if (nanos != nullptr) {
    if (!nanos->is_number_unsigned() || nanos->get<std::uint64_t>() >= kiv::base::Duration::kNanosPerSec) {
      return err(std::string("duration nanos must be below one second"));
    }
    out.nanos = nanos->get<std::uint32_t>();
  }
  return out;
}

// {"kind": "single"} | {"kind": "double", "interval": D} | {"kind": "repeated", "count": N, "interval": D}
Read<dc::Click> click(const Json& value) {
  std::string kind = text(value, "kind");
  if (kind.empty() || kind == "single") return dc::Click::single();
  auto interval = duration_of(value, "interval");
  if (!interval) return err(std::move(interval).error());
  if (kind == "double") return dc::Click::double_click(interval.value());
  if (kind == "repeated") return dc::Click::repeated(static_cast<std::uint8_t>(number(value, "count", 1)), interval.value());
  return err("unknown click kind: " + kind);
}

Read<dc::ClickOptions> click_options(const Json& value) {
  dc::ClickOptions out;
  if (const Json* c = member(value, "click")) {
    auto read = click(*c);
    if (!read) return err(std::move(read).error());
    out.click = std::move(read).value();
  }
  auto read_policy = policy(value);
  if (!read_policy) return err(std::move(read_policy).error());
  out.policy = read_policy.value();
  if (text(value, "window_strategy") == "pid_targeted") out.window_strategy = dc::WindowClickStrategy::PidTargeted;
  return out;
}

// {"id": "..."} | {"name": "..."} | absent
Read<std::optional<runner::DisplaySelector>> display_selector(const Json& value) {
  const Json* selector = member(value, "selector");
  if (selector == nullptr) return std::optional<runner::DisplaySelector>{};
  if (const Json* id = member(*selector, "id")) {
    return std::optional<runner::DisplaySelector>(runner::DisplaySelector{runner::DisplaySelector::Id{id->get<std::string>()}});
  }
  return std::optional<runner::DisplaySelector>(runner::DisplaySelector{runner::DisplaySelector::Name{text(*selector, "name")}});
}

Read<runner::FindTextOptions> find_text_options(const Json& value) {
  runner::FindTextOptions out;
  if (const Json* region = member(value, "region")) {
    out.region = runner::NormalizedRegion{number(*region, "x"), number(*region, "y"), number(*region, "width"),
                                          number(*region, "height")};
  }
  if (const Json* words = member(value, "custom_words")) out.custom_words = words->get<std::vector<std::string>>();
  if (const Json* languages = member(value, "recognition_languages")) {
    out.recognition_languages = languages->get<std::vector<std::string>>();
  }
  return out;
}

// {"title": {"exact"|"contains": T}, "app": {"bundle_id": M, "name": M, "process_id": N, "frontmost": B},
//  "main_visible": B}
Read<dc::WindowSelector> window_selector(const Json& value) {
  dc::WindowSelector out;
  out.title = matcher(value, "title");
  if (const Json* app = member(value, "app")) {
    dc::AppSelector selector;
    selector.bundle_id = matcher(*app, "bundle_id");
    selector.name = matcher(*app, "name");
    if (const Json* pid = member(*app, "process_id")) selector.process_id = pid->get<std::uint32_t>();
    selector.frontmost = flag(*app, "frontmost");
    out.app = std::move(selector);
  }
  out.main_visible = flag(value, "main_visible");
  return out;
}

// {"window": {"id": ..., "process_id": N, "title": ...}} | {"bundle_id": ...} | {"foreground": true}
Read<dc::InputTarget> input_target(const Json& value) {
  if (const Json* window = member(value, "window")) {
    dc::Window target;
    target.reference.id = text(*window, "id");
    if (const Json* pid = member(*window, "process_id")) target.process_id = pid->get<std::uint32_t>();
    if (const Json* title = member(*window, "title")) target.title = title->get<std::string>();
    return dc::InputTarget{dc::InputTarget::Window{std::move(target)}};
  }
  if (const Json* bundle = member(value, "bundle_id")) {
    return dc::InputTarget{dc::InputTarget::ApplicationBundleId{bundle->get<std::string>()}};
  }
  return dc::InputTarget{dc::InputTarget::Foreground{}};
}

// [{"press": {"keys": [...], "count": N, "interval": D, "settle": D}}, {"type_text": {"text": T, "settle": D}},
//  {"paste_text": {"text": T, "settle": D}}]
Read<std::vector<dc::KeyboardInput>> keyboard_inputs(const Json& value) {
  std::vector<dc::KeyboardInput> out;
  if (!value.is_array()) return err(std::string("inputs must be an array"));
  for (const Json& item : value) {
    if (const Json* press = member(item, "press")) {
      dc::KeyboardInput::Press input;
      if (const Json* keys = member(*press, "keys")) input.options.keys = keys->get<std::vector<std::string>>();
      input.options.count = static_cast<std::uint32_t>(number(*press, "count", 1));
      auto interval = duration_of(*press, "interval");
      auto settle = duration_of(*press, "settle");
      if (!interval) return err(std::move(interval).error());
      if (!settle) return err(std::move(settle).error());
      input.options.interval = interval.value();
      input.options.settle = settle.value();
      out.push_back({std::move(input)});
    } else if (const Json* type = member(item, "type_text")) {
      dc::KeyboardInput::TypeText input;
      input.text = text(*type, "text");
      auto settle = duration_of(*type, "settle");
      if (!settle) return err(std::move(settle).error());
      input.options.settle = settle.value();
      out.push_back({std::move(input)});
    } else if (const Json* paste = member(item, "paste_text")) {
      dc::KeyboardInput::PasteText input;
      input.text = text(*paste, "text");
      auto settle = duration_of(*paste, "settle");
      if (!settle) return err(std::move(settle).error());
      input.options.settle = settle.value();
      out.push_back({std::move(input)});
    } else {
      return err(std::string("unknown keyboard input"));
    }
  }
  return out;
}

// {"start": {"x","y"} | absent for the current position, "curve_start": P, "segments": [{"control_1": P,
//  "control_2": P, "end": P}], "mapping": {"width","height"}, "duration": D, "sample_rate_hz": N}
Read<dc::MouseMotionPlan> mouse_motion_plan(const Json& value) {
  dc::MouseMotionPlan plan;
  if (const Json* start = member(value, "start")) plan.start = {dc::MouseStart::Point{screen_point(*start)}};
  else plan.start = {dc::MouseStart::Current{}};
  if (const Json* start = member(value, "curve_start")) plan.curve.start = curve_point(*start);
  if (const Json* segments = member(value, "segments")) {
    for (const Json& segment : *segments) {
      plan.curve.segments.push_back({curve_point(segment.value("control_1", Json::object())),
                                     curve_point(segment.value("control_2", Json::object())),
                                     curve_point(segment.value("end", Json::object()))});
    }
  }
  if (const Json* mapping = member(value, "mapping")) {
    plan.mapping = {number(*mapping, "width", 1), number(*mapping, "height", 1)};
  }
  auto motion = duration_of(value, "duration");
  if (!motion) return err(std::move(motion).error());
  plan.duration = motion.value();
  plan.sample_rate_hz = static_cast<std::uint32_t>(number(value, "sample_rate_hz", 60));
  return plan;
}

// {"layers": [{"cursor": {"point": P, "svg": T | "built_in": "kiv", "label": T}}, {"outline": {"rect": R,
//  "label": T}}, {"status": {"point": P, "text": T}}]}
Read<oc::Overlay> overlay(const Json& value) {
  oc::Overlay out;
  const Json* layers = member(value, "layers");
  if (layers == nullptr) return out;
  for (const Json& layer : *layers) {
    if (const Json* cursor = member(layer, "cursor")) {
      oc::Cursor converted;
      if (const Json* point = member(*cursor, "point")) converted.point = {number(*point, "x"), number(*point, "y")};
      if (const Json* svg = member(*cursor, "svg")) converted.image = oc::SvgImage{svg->get<std::string>()};
      std::string built_in = text(*cursor, "built_in");
      if (built_in == "kiv_click") converted.image = oc::BuiltInImage{oc::BuiltInCursor::KivClick};
      else if (built_in == "you") converted.image = oc::BuiltInImage{oc::BuiltInCursor::You};
      if (const Json* label = member(*cursor, "label")) converted.label = label->get<std::string>();
      converted.label_visible = flag(*cursor, "label_visible");
      out.layers.emplace_back(std::move(converted));
    } else if (const Json* outline = member(layer, "outline")) {
      oc::Outline converted;
      if (const Json* rect = member(*outline, "rect")) {
        converted.rect = {number(*rect, "x"), number(*rect, "y"), number(*rect, "width"), number(*rect, "height")};
      }
      if (const Json* label = member(*outline, "label")) converted.label = label->get<std::string>();
      out.layers.emplace_back(std::move(converted));
    } else if (const Json* status = member(layer, "status")) {
      oc::Status converted;
      if (const Json* point = member(*status, "point")) converted.point = {number(*point, "x"), number(*point, "y")};
      converted.text = text(*status, "text");
      out.layers.emplace_back(std::move(converted));
    } else {
      return err(std::string("unknown overlay layer"));
    }
  }
  return out;
}

// {"duration": D, "auto_after": D | absent for manual removal}
Read<oc::ShowOptions> show_options(const Json& value) {
  oc::ShowOptions out;
  auto motion = duration_of(value, "duration");
  if (!motion) return err(std::move(motion).error());
  out.motion.duration = motion.value();
  if (const Json* after = member(value, "auto_after")) {
    auto hold = duration(*after);
    if (!hold) return err(std::move(hold).error());
    out.lifecycle.removal = oc::AutoRemoveAfter{hold.value()};
  }
  return out;
}

}  // namespace probe
