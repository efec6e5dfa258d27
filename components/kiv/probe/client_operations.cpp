#include "client_operations.hpp"

#include <charconv>
#include <functional>
#include <map>

#include "client_inputs.hpp"
#include "kiv/api_client/protocol/grpc/clients/daemon/v1/device.hpp"
#include "kiv/api_client/protocol/grpc/clients/daemon/v1/pairing.hpp"
#include "kiv/api_client/protocol/grpc/clients/daemon/v1/run.hpp"
#include "kiv/api_client/protocol/grpc/clients/daemon/v1/runner.hpp"
#include "kiv/api_client/protocol/grpc/clients/daemon/v1/runner_class.hpp"
#include "kiv/api_proto/json.hpp"
#include "kiv/base/sha256.hpp"
#include "kiv/client/runner/runner_client.hpp"
#include "kiv/error.hpp"

namespace probe {
namespace {

using kiv::base::err;
using kiv::base::Json;
namespace api = kiv::api_client::protocol::grpc::client;
namespace pb = kiv::api::daemon::v1;

using Outcome = kiv::base::Result<std::string, Failure>;

Failure usage(std::string text) { return {std::move(text), true}; }
Failure status_failure(const ::grpc::Status& status) { return {kiv::error::from_grpc(status).to_string()}; }

std::string message_json(const google::protobuf::Message& message) {
  std::string out;
  if (auto written = kiv::api_proto::json::write(message, out); !written) return "null";
  return out;
}

template <typename T>
Outcome record(kiv::base::Result<T, ::grpc::Status> result) {
  if (!result) return err(status_failure(result.error()));
  return message_json(result.value());
}

template <typename T>
Outcome list(kiv::base::Result<std::vector<T>, ::grpc::Status> result) {
  if (!result) return err(status_failure(result.error()));
  std::string out = "[";
  for (std::size_t i = 0; i < result->size(); ++i) {
    if (i > 0) out += ",";
    out += message_json((*result)[i]);
  }
  return out + "]";
}

std::optional<std::int64_t> integer(const std::string& text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Outcome daemon_operation(const api::Client& client, const std::string& name, const std::vector<std::string>& args,
                         bool& handled) {
  handled = true;
  auto arg = [&](std::size_t i) -> std::optional<std::string> {
    return i < args.size() ? std::optional<std::string>(args[i]) : std::nullopt;
  };
  if (name == "list-runs") return list(client.runs().list_runs());
  if (name == "get-run") {
    if (!arg(0)) return err(usage("get-run takes RUN_ID"));
    return record(client.runs().get_run(*arg(0)));
  }
  if (name == "create-run") {
    pb::CreateRunRequest request;
    for (const auto& device : args) request.add_devices()->set_device_id(device);
    return record(client.runs().create_run(request));
  }
  if (name == "stop-run") {
    if (!arg(0)) return err(usage("stop-run takes RUN_ID [OUTCOME]"));
    std::int32_t outcome = pb::RUN_OUTCOME_SUCCEEDED;
    if (arg(1)) {
      auto read = kiv::api_proto::json::run_outcome("\"" + *arg(1) + "\"");
      if (!read) return err(usage(read.error()));
      outcome = read.value();
    }
    return record(client.runs().stop_run(*arg(0), outcome));
  }
  if (name == "list-devices") return list(client.devices().list_devices());
  if (name == "list-runners") return list(client.runners().list_runners());
  if (name == "get-runner") {
    if (!arg(0)) return err(usage("get-runner takes RUNNER_ID"));
    return record(client.runners().get_runner(*arg(0)));
  }
  if (name == "create-runner") {
    if (!arg(0)) return err(usage("create-runner takes RUNNER_CLASS [LIFECYCLE]"));
    pb::CreateRunnerRequest request;
    request.mutable_runner_class()->set_runner_class(*arg(0));
    if (arg(1)) {
      auto lifecycle = kiv::api_proto::json::runner_lifecycle(std::string_view("\"" + *arg(1) + "\""));
      if (!lifecycle) return err(usage(lifecycle.error()));
      request.set_lifecycle(static_cast<pb::RunnerLifecycle>(lifecycle.value()));
    }
    return record(client.runners().create_runner(request));
  }
  if (name == "delete-runner") {
    if (!arg(0)) return err(usage("delete-runner takes RUNNER_ID [GRACE_SECONDS] [--force]"));
    bool force = false;
    std::optional<google::protobuf::Duration> grace;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--force") {
        force = true;
      } else if (auto seconds = integer(args[i])) {
        grace.emplace();
        grace->set_seconds(*seconds);
      } else {
        return err(usage("invalid GRACE_SECONDS: " + args[i]));
      }
    }
    return record(client.runners().delete_runner_with_options(*arg(0), grace, force));
  }
  if (name == "list-runner-classes") return list(client.runner_classes().list_runner_classes(std::nullopt));
  if (name == "create-pairing-token") {
    std::optional<google::protobuf::Duration> ttl;
    if (arg(0)) {
      auto seconds = integer(*arg(0));
      if (!seconds) return err(usage("invalid TTL_SECONDS: " + *arg(0)));
      ttl.emplace();
      ttl->set_seconds(*seconds);
    }
    return record(client.pairing().create_pairing_token(ttl));
  }
  handled = false;
  return std::string();
}

namespace runner = kiv::client::runner;

Failure capability_failure(const runner::CapabilityError& error) { return {error.to_string()}; }

Json capture_json(const kiv::driver_common::Capture& capture) {
  const auto& pixels = capture.image.pixels;
  std::string_view bytes(reinterpret_cast<const char*>(pixels.data()), pixels.size());
  Json out = {{"width", capture.image.width},
              {"height", capture.image.height},
              {"bytes", pixels.size()},
              {"sha256", kiv::base::sha256_hex(bytes)},
              {"bounds", capture.bounds},
              {"scale_factor", capture.scale_factor},
              {"backend", capture.backend}};
  out["fallback_reason"] = capture.fallback_reason ? Json(*capture.fallback_reason) : Json(nullptr);
  return out;
}

template <typename T>
Outcome to_text(runner::CapabilityResult<T> result) {
  if (!result) return err(capability_failure(result.error()));
  Json out = result.value();
  return kiv::base::to_json_compact(out);
}

Json mouse_event_json(const runner::MouseMotionEvent& event) {
  if (const auto* started = std::get_if<runner::MouseMotionStarted>(&event)) {
    return {{"started",
             {{"resolved_start", started->resolved_start},
              {"planned_sample_count", started->planned_sample_count},
              {"duration", {{"secs", started->duration.secs}, {"nanos", started->duration.nanos}}}}}};
  }
  if (const auto* progress = std::get_if<runner::MouseMotionProgress>(&event)) {
    return {{"progress",
             {{"sample_index", progress->sample_index},
              {"point", progress->point},
              {"scheduled_elapsed",
               {{"secs", progress->scheduled_elapsed.secs}, {"nanos", progress->scheduled_elapsed.nanos}}}}}};
  }
  const auto& completed = std::get<runner::MouseMotionCompleted>(event);
  return {{"completed", {{"point", completed.point}, {"action", completed.action}}}};
}

Outcome capability_operation(const runner::RunnerClient& client, const std::string& name, const Json& input) {
  if (name == "displays.list") return to_text(client.displays().list());
  if (name == "displays.find-text" || name == "displays.capture" || name == "displays.capture-region") {
    auto selector = display_selector(input);
    if (!selector) return err(usage(selector.error()));
    if (name == "displays.capture") {
      auto result = client.displays().capture(selector.value());
      if (!result) return err(capability_failure(result.error()));
      return kiv::base::to_json_compact({{"display", result->display}, {"capture", capture_json(result->capture)}});
    }
    if (name == "displays.capture-region") {
      const Json region = input.value("region", Json::object());
      runner::ScreenRegion rect{region.value("x", 0.0), region.value("y", 0.0), region.value("width", 0.0),
                                region.value("height", 0.0)};
      auto result = client.displays().capture_region(rect, selector.value());
      if (!result) return err(capability_failure(result.error()));
      return kiv::base::to_json_compact({{"display", result->display}, {"capture", capture_json(result->capture)}});
    }
    auto options = find_text_options(input);
    if (!options) return err(usage(options.error()));
    auto result = client.displays().find_text_with(selector.value(), input.value("query", ""), options.value());
    if (!result) return err(capability_failure(result.error()));
    return kiv::base::to_json_compact(
        {{"display", result->display}, {"matches", result->matches}, {"capture", capture_json(result->capture)}});
  }
  if (name == "windows.list") {
    auto result = client.windows().list();
    if (!result) return err(capability_failure(result.error()));
    return kiv::base::to_json_compact(Json(result.value()));
  }
  if (name == "windows.resolve") {
    auto selector = window_selector(input);
    if (!selector) return err(usage(selector.error()));
    auto result = client.windows().resolve(selector.value());
    if (!result) return err(capability_failure(result.error()));
    return kiv::base::to_json_compact({{"window", result->window()}, {"window_id", result->window_id()}});
  }
  if (name.starts_with("window.")) {
    kiv::driver_common::Window window;
    window.reference.id = input.value("window_id", "");
    auto bound = client.windows().bind(std::move(window));
    if (!bound) return err(capability_failure(bound.error()));
    if (name == "window.click") {
      auto options = click_options(input);
      if (!options) return err(usage(options.error()));
      const Json point = input.value("point", Json::object());
      kiv::driver_common::WindowPoint at{{point.value("x", 0.0), point.value("y", 0.0)}};
      auto result = bound->click(at, options.value());
      if (!result) return err(capability_failure(result.error()));
      return kiv::base::to_json_compact(
          {{"window", result->window}, {"point", result->point}, {"action", result->action}});
    }
    if (name == "window.capture") {
      auto result = bound->capture();
      if (!result) return err(capability_failure(result.error()));
      return kiv::base::to_json_compact({{"window", result->window}, {"capture", capture_json(result->capture)}});
    }
    if (name == "window.find-text") {
      auto options = find_text_options(input);
      if (!options) return err(usage(options.error()));
      auto result = bound->find_text_with(input.value("query", ""), options.value());
      if (!result) return err(capability_failure(result.error()));
      return kiv::base::to_json_compact(
          {{"window", result->window}, {"matches", result->matches}, {"capture", capture_json(result->capture)}});
    }
  }
  if (name == "input.click-screen-point") {
    auto read = click(input.value("click", Json::object()));
    if (!read) return err(usage(read.error()));
    const Json point = input.value("point", Json::object());
    auto result = client.input().click_screen_point({{point.value("x", 0.0), point.value("y", 0.0)}}, read.value());
    if (!result) return err(capability_failure(result.error()));
    return kiv::base::to_json_compact({{"point", result->point}, {"action", result->action}});
  }
  if (name == "input.keyboard") {
    auto target = input_target(input.value("target", Json::object()));
    if (!target) return err(usage(target.error()));
    auto inputs = keyboard_inputs(input.value("inputs", Json::array()));
    if (!inputs) return err(usage(inputs.error()));
    auto result = client.input().input_keyboard(target.value(), std::move(inputs).value(), input.value("dry_run", false));
    if (!result) {
      if (const auto* progress = result.error().progress()) {
        // The failure line, then the progress on standard output.
        return err(Failure{result.error().to_string() + "\nprogress: " + kiv::base::to_json_compact(Json(*progress))});
      }
      return err(capability_failure(result.error()));
    }
    return kiv::base::to_json_compact(Json(result.value()));
  }
  if (name == "input.move-mouse") {
    auto plan = mouse_motion_plan(input);
    if (!plan) return err(usage(plan.error()));
    auto stream = client.input().move_mouse(plan.value());
    if (!stream) return err(capability_failure(stream.error()));
    Json events = Json::array();
    for (;;) {
      auto event = stream->next();
      if (!event) return err(capability_failure(event.error()));
      if (!event.value()) break;
      events.push_back(mouse_event_json(**event));
    }
    return kiv::base::to_json_compact(events);
  }
  if (name == "overlay.show") {
    auto layers = overlay(input);
    if (!layers) return err(usage(layers.error()));
    auto options = show_options(input);
    if (!options) return err(usage(options.error()));
    auto result = client.overlay().show(layers.value(), options.value());
    if (!result) return err(capability_failure(result.error()));
    return std::string("{}");
  }
  if (name == "accessibility.focus-text") {
    runner::FocusSelector selector{runner::FocusSelector::Query{input.value("query", "")}};
    if (input.contains("path")) selector.kind = runner::FocusSelector::Path{input.value("path", "")};
    std::optional<std::string> role;
    if (input.contains("expected_role")) role = input.value("expected_role", "");
    return to_text(client.macos().accessibility().focus_text(input.value("application", ""), selector, role));
  }
  if (name == "applications.activate-bundle-id") {
    auto settle = duration(input.value("settle", Json::object()));
    if (!settle) return err(usage(settle.error()));
    return to_text(client.macos().applications().activate_bundle_id(input.value("bundle_id", ""), settle.value()));
  }
  if (name == "media.now-playing") {
    auto result = client.macos().media().now_playing();
    if (!result) return err(capability_failure(result.error()));
    return kiv::base::to_json_compact(Json(kiv::media_macos::build_now_playing_output(result.value())));
  }
  static const std::map<std::string, runner::CapabilityResult<kiv::media_macos::MediaControlOutcome> (
                                         runner::MediaControlClient::*)() const>
      kMedia = {{"media.play", &runner::MediaControlClient::play},
                {"media.pause", &runner::MediaControlClient::pause},
                {"media.toggle-play-pause", &runner::MediaControlClient::toggle_play_pause},
                {"media.next-track", &runner::MediaControlClient::next_track},
                {"media.previous-track", &runner::MediaControlClient::previous_track}};
  if (auto found = kMedia.find(name); found != kMedia.end()) {
    auto media = client.macos().media();
    return to_text((media.*(found->second))());
  }
  if (name == "permissions.probe") return to_text(client.macos().permissions().probe());
  return err(usage("unknown operation: " + name));
}

}  // namespace

kiv::base::Result<std::string, Failure> run(const api::Client& client, const Invocation& invocation) {
  try {
    bool handled = false;
    auto daemon = daemon_operation(client, invocation.operation, invocation.arguments, handled);
    if (handled) return daemon;
    Json input = Json::object();
    if (!invocation.arguments.empty()) {
      auto read = read_argument(invocation.arguments[0]);
      if (!read) return err(usage(read.error()));
      input = std::move(read).value();
    }
    auto made = runner::RunnerClient::make(
        client, api::RunnerRoute{invocation.runner_class.value_or(""), invocation.device_id, invocation.run_id});
    if (!made) return err(capability_failure(made.error()));
    return capability_operation(made.value(), invocation.operation, input);
  } catch (const Json::exception& error) {
    return err(usage(std::string("invalid JSON argument: ") + error.what()));
  }
}

kiv::base::Result<std::string, std::string> pair_device(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) return err(std::string("pair-device takes URI TOKEN [DEVICE_ID] [LABEL]"));
  pb::PairDeviceRequest request;
  request.set_token(arguments[1]);
  if (arguments.size() > 2) request.set_device_id(arguments[2]);
  if (arguments.size() > 3) request.set_label(arguments[3]);
  auto result = kiv::api_client::protocol::grpc::clients::daemon::v1::pairing::Client::pair_device(arguments[0], request);
  if (!result) return err(kiv::error::from_grpc(result.error()).to_string());
  return message_json(result.value());
}

}  // namespace probe
