#include "placed_runner.hpp"

namespace kiv::cli_network::runner {

namespace cr = kiv::client::runner;
using kiv::base::err;
using kiv::network::RoutedDisplayText;
using kiv::network::RoutedScreenClick;
using kiv::network::RoutedWindowCapture;
using kiv::network::RoutedWindowClick;
using kiv::network::RoutedWindowText;

kiv::base::Result<const cr::RunnerClient*, RunnerCallError> PlacedRunner::client() const {
  const cr::RunnerClient* runner = handle_->capability_client();
  if (runner == nullptr) {
    return err(RunnerCallError{RunnerCallError::Kind::InvalidRequest, "the route has no capability client", 2, {}});
  }
  return runner;
}

RunnerCall<dc::ObservedDisplays> PlacedRunner::list_displays() {
  auto listed = handle_->list_displays();
  if (!listed) return err(to_plain(listed.error()));
  return std::move(listed).value();
}

RunnerCall<dc::DisplayCapture> PlacedRunner::capture_display() {
  return call<dc::DisplayCapture>([](const cr::RunnerClient& c) { return c.displays().capture(std::nullopt); });
}

RunnerCall<dc::RegionCapture> PlacedRunner::capture_region(const dc::Rect& region) {
  const cr::ScreenRegion asked{region.origin.x, region.origin.y, region.size.width, region.size.height};
  return call<dc::RegionCapture>([&](const cr::RunnerClient& c) { return c.displays().capture_region(asked, std::nullopt); });
}

RunnerCall<RoutedDisplayText> PlacedRunner::find_display_text(const std::string& query) {
  return call<RoutedDisplayText>(
      [&](const cr::RunnerClient& c) { return c.displays().find_text(std::nullopt, query); },
      [](cr::DisplayTextRecognition found) {
        return RoutedDisplayText{std::move(found.display), std::move(found.matches), std::move(found.capture)};
      });
}

RunnerCall<RoutedScreenClick> PlacedRunner::click_screen_point(const dc::ScreenPoint& point, const dc::Click& click) {
  return call<RoutedScreenClick>([&](const cr::RunnerClient& c) { return c.input().click_screen_point(point, click); },
                                 [](cr::ScreenClick done) { return RoutedScreenClick{done.point, std::move(done.action)}; });
}

RunnerCall<std::vector<dc::Window>> PlacedRunner::list_windows() {
  return call<std::vector<dc::Window>>([](const cr::RunnerClient& c) { return c.windows().list(); });
}

RunnerCall<dc::Window> PlacedRunner::resolve_window(const dc::WindowSelector& selector) {
  return call<dc::Window>([&](const cr::RunnerClient& c) { return c.windows().resolve(selector); },
                          [](cr::WindowClient resolved) { return resolved.window(); });
}

kiv::base::Status<RunnerCallError> PlacedRunner::bind_window(const dc::Window& window) {
  return call<kiv::base::Ok>([&](const cr::RunnerClient& c) { return c.windows().bind(window); },
                             [](cr::WindowClient) { return kiv::base::Ok{}; });
}

namespace {

// The window's own client, bound without a call.
template <typename Answer>
auto on_window(const cr::RunnerClient& c, const dc::Window& window, Answer answer) -> decltype(answer(
    std::declval<const cr::WindowClient&>())) {
  auto bound = c.windows().bind(window);
  if (!bound) return err(std::move(bound).error());
  return answer(bound.value());
}

}  // namespace

RunnerCall<RoutedWindowCapture> PlacedRunner::capture_window(const dc::Window& window) {
  return call<RoutedWindowCapture>(
      [&](const cr::RunnerClient& c) {
        return on_window(c, window, [](const cr::WindowClient& bound) { return bound.capture(); });
      },
      [](cr::WindowCapture done) { return RoutedWindowCapture{std::move(done.window), std::move(done.capture)}; });
}

RunnerCall<RoutedWindowText> PlacedRunner::find_window_text(const dc::Window& window, const std::string& query) {
  return call<RoutedWindowText>(
      [&](const cr::RunnerClient& c) {
        return on_window(c, window, [&](const cr::WindowClient& bound) { return bound.find_text(query); });
      },
      [](cr::WindowTextRecognition found) {
        return RoutedWindowText{std::move(found.window), std::move(found.matches), std::move(found.capture)};
      });
}

RunnerCall<RoutedWindowClick> PlacedRunner::click_window(const dc::Window& window, const dc::WindowPoint& point,
                                                         const dc::ClickOptions& options) {
  return call<RoutedWindowClick>(
      [&](const cr::RunnerClient& c) {
        return on_window(c, window, [&](const cr::WindowClient& bound) { return bound.click(point, options); });
      },
      [](cr::WindowClick done) { return RoutedWindowClick{std::move(done.window), done.point, std::move(done.action)}; });
}

}  // namespace kiv::cli_network::runner
