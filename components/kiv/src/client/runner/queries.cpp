// Display and window queries, text search and the window binding.
#include "call.hpp"
#include "kiv/api/driver/v1/display.grpc.pb.h"
#include "kiv/api/driver/v1/text_recognition.grpc.pb.h"
#include "kiv/api/driver/v1/window.grpc.pb.h"
#include "kiv/base/whitespace.hpp"

namespace kiv::client::runner {
namespace {

using kiv::base::err;

template <typename Request>
void set_text_options(Request& request, const std::string& query, const FindTextOptions& options) {
  request.set_query(query);
  if (options.region) {
    auto* region = request.mutable_region();
    region->set_x(options.region->x);
    region->set_y(options.region->y);
    region->set_width(options.region->width);
    region->set_height(options.region->height);
  }
  for (const auto& word : options.custom_words) request.add_custom_words(word);
  for (const auto& language : options.recognition_languages) request.add_recognition_languages(language);
}

}  // namespace

CapabilityResult<dc::ObservedDisplays> DisplaysClient::list() const {
  auto transport = client_.transport();
  if (!transport) return err(std::move(transport).error());
  pb::ListDisplaysRequest request;
  auto response = detail::call_unary<pb::DisplayService::Stub, pb::ListDisplaysResponse>(
      transport.value(), [&](auto& stub, auto& context, auto& out) { return stub.ListDisplays(&context, request, &out); });
  if (!response) return err(std::move(response).error());
  return observed_displays_from_proto(response.value());
}

CapabilityResult<DisplayTextRecognition> DisplaysClient::find_text(const std::optional<DisplaySelector>& selector,
                                                                   const std::string& query) const {
  return find_text_with(selector, query, FindTextOptions{});
}

CapabilityResult<DisplayTextRecognition> DisplaysClient::find_text_with(const std::optional<DisplaySelector>& selector,
                                                                        const std::string& query,
                                                                        const FindTextOptions& options) const {
  auto transport = client_.transport();
  if (!transport) return err(std::move(transport).error());
  pb::FindDisplayTextRequest request;
  if (selector) detail::set_selector(request.mutable_selector(), *selector);
  set_text_options(request, query, options);
  auto response = detail::call_unary<pb::TextRecognitionService::Stub, pb::FindDisplayTextResponse>(
      transport.value(),
      [&](auto& stub, auto& context, auto& out) { return stub.FindDisplayText(&context, request, &out); });
  if (!response) return err(std::move(response).error());
  if (!response->has_display()) {
    return err(CapabilityError::invalid_response("FindDisplayText response omitted Display"));
  }
  auto display = display_from_proto(response->display());
  if (!display) return err(std::move(display).error());
  auto matches = ocr_matches_from_proto(response->matches());
  if (!matches) return err(std::move(matches).error());
  auto frame = required_part(response->has_capture(), response->capture(), "FindDisplayText response omitted source capture");
  if (!frame) return err(std::move(frame).error());
  auto capture = capture_from_proto(std::move(*response->mutable_capture()));
  if (!capture) return err(std::move(capture).error());
  return DisplayTextRecognition{std::move(display).value(), std::move(matches).value(), std::move(capture).value()};
}

CapabilityResult<std::vector<dc::Window>> WindowsClient::list() const {
  auto transport = client_.transport();
  if (!transport) return err(std::move(transport).error());
  pb::ListWindowsRequest request;
  auto response = detail::call_unary<pb::WindowService::Stub, pb::ListWindowsResponse>(
      transport.value(), [&](auto& stub, auto& context, auto& out) { return stub.ListWindows(&context, request, &out); });
  if (!response) return err(std::move(response).error());
  std::vector<dc::Window> out;
  out.reserve(static_cast<std::size_t>(response->windows_size()));
  for (const pb::Window& window : response->windows()) {
    auto converted = window_from_proto(window);
    if (!converted) return err(std::move(converted).error());
    out.push_back(std::move(converted).value());
  }
  return out;
}

CapabilityResult<WindowClient> WindowsClient::resolve(const dc::WindowSelector& selector) const {
  auto transport = client_.transport();
  if (!transport) return err(std::move(transport).error());
  auto converted = window_selector_to_proto(selector);
  if (!converted) return err(std::move(converted).error());
  pb::ResolveWindowRequest request;
  *request.mutable_selector() = std::move(converted).value();
  auto response = detail::call_unary<pb::WindowService::Stub, pb::ResolveWindowResponse>(
      transport.value(),
      [&](auto& stub, auto& context, auto& out) { return stub.ResolveWindow(&context, request, &out); });
  if (!response) return err(std::move(response).error());
  if (!response->has_window()) return err(CapabilityError::invalid_response("ResolveWindow response omitted Window"));
  const pb::Window& window = response->window();
  if (!window.has_ref() || kiv::base::trim_unicode_whitespace(window.ref().window_id()).empty()) {
    return err(CapabilityError::invalid_response("ResolveWindow response omitted WindowRef"));
  }
  auto resolved = window_from_proto(window);
  if (!resolved) return err(std::move(resolved).error());
  return WindowClient(client_, std::move(resolved).value(), window.ref().window_id());
}

CapabilityResult<WindowClient> WindowsClient::bind(dc::Window window) const {
  if (kiv::base::trim_unicode_whitespace(window.reference.id).empty()) {
    return err(CapabilityError::invalid_response("listed Window omitted WindowRef id"));
  }
  std::string window_id = window.reference.id;
  return WindowClient(client_, std::move(window), std::move(window_id));
}

CapabilityResult<WindowTextRecognition> WindowClient::find_text(const std::string& query) const {
  return find_text_with(query, FindTextOptions{});
}

CapabilityResult<WindowTextRecognition> WindowClient::find_text_with(const std::string& query,
                                                                     const FindTextOptions& options) const {
  auto transport = client_.transport();
  if (!transport) return err(std::move(transport).error());
  pb::FindWindowTextRequest request;
  request.mutable_window()->set_window_id(window_id_);
  set_text_options(request, query, options);
  auto response = detail::call_unary<pb::TextRecognitionService::Stub, pb::FindWindowTextResponse>(
      transport.value(),
      [&](auto& stub, auto& context, auto& out) { return stub.FindWindowText(&context, request, &out); });
  if (!response) return err(std::move(response).error());
  if (!response->has_window()) return err(CapabilityError::invalid_response("FindWindowText response omitted Window"));
  auto window = window_from_proto(response->window());
  if (!window) return err(std::move(window).error());
  auto matches = ocr_matches_from_proto(response->matches());
  if (!matches) return err(std::move(matches).error());
  auto frame = required_part(response->has_capture(), response->capture(), "FindWindowText response omitted source capture");
  if (!frame) return err(std::move(frame).error());
  auto capture = capture_from_proto(std::move(*response->mutable_capture()));
  if (!capture) return err(std::move(capture).error());
  return WindowTextRecognition{std::move(window).value(), std::move(matches).value(), std::move(capture).value()};
}

}  // namespace kiv::client::runner
