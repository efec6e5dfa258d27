#include "kiv/client/runner/runner_client.hpp"

#include "call.hpp"
#include "kiv/base/whitespace.hpp"

namespace kiv::client::runner {

using kiv::base::err;

CapabilityResult<RunnerClient> RunnerClient::make(api::Client client, api::RunnerRoute route) {
  if (kiv::base::trim_unicode_whitespace(route.runner_class).empty()) {
    return err(CapabilityError::invalid_request("Runner route must include runner_class"));
  }
  return RunnerClient(std::move(client), std::move(route));
}

CapabilityResult<api::RoutedTransport> RunnerClient::extension_transport() const {
  auto transport = client_.routed_transport(route_);
  if (!transport) return err(capability_status(std::move(transport).error()));
  return std::move(transport).value();
}

CapabilityResult<api::RoutedTransport> RunnerClient::transport() const { return extension_transport(); }

DisplaysClient RunnerClient::displays() const { return DisplaysClient(*this); }
WindowsClient RunnerClient::windows() const { return WindowsClient(*this); }
InputClient RunnerClient::input() const { return InputClient(*this); }
OverlayClient RunnerClient::overlay() const { return OverlayClient(*this); }
MacosClient RunnerClient::macos() const { return MacosClient(*this); }

namespace detail {

void set_selector(pb::DisplaySelector* out, const DisplaySelector& selector) {
  if (const auto* id = std::get_if<DisplaySelector::Id>(&selector.kind)) {
    out->mutable_display()->set_display_id(id->id);
  } else {
    out->set_name(std::get<DisplaySelector::Name>(selector.kind).name);
  }
}

}  // namespace detail
}  // namespace kiv::client::runner
