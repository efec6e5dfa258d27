// The discovery descriptor and the listener addresses.
#include <memory>

#include "harness.hpp"
#include "kiv/daemon/listener_address.hpp"
#include "kiv/daemon/published_descriptor.hpp"

namespace harness {
namespace {

using kiv::daemon::ListenEndpoint;

Json listener_json(const ListenEndpoint& endpoint) {
  switch (endpoint.kind) {
    case ListenEndpoint::Kind::Loopback: return Json{{"kind", "loopback"}, {"host", endpoint.host}, {"port", endpoint.port}};
    case ListenEndpoint::Kind::Remote: return Json{{"kind", "remote"}, {"host", endpoint.host}, {"port", endpoint.port}};
    case ListenEndpoint::Kind::Unix: return Json{{"kind", "unix"}, {"path", endpoint.path.string()}};
  }
  return Json();
}

template <typename T, typename ToJson>
void answer(const Reply& reply, const kiv::base::Result<T, std::string>& result, ToJson to_json) {
  if (!result) return reply.error(result.error());
  reply.ok(to_json(result.value()));
}

}  // namespace

void add_descriptor_operations(Operations& operations) {
  // One publication at a time; a new one first releases the one before.
  operations["publish"] = [](Harness& harness, const Json& request, Reply reply) {
    const std::filesystem::path path = text_argument(request, "path");
    const std::string endpoint = text_argument(request, "endpoint");
    harness.descriptor.reset();
    auto published = kiv::daemon::PublishedDescriptor::publish(path, endpoint);
    if (!published) return reply.error(published.error());
    auto held = std::make_shared<kiv::daemon::PublishedDescriptor>(std::move(published).value());
    const std::string instance_id = held->instance_id();
    harness.descriptor = std::move(held);
    reply.ok(instance_id);
  };
  operations["release_descriptor"] = [](Harness& harness, const Json&, Reply reply) {
    harness.descriptor.reset();
    reply.ok(Json());
  };
  operations["parse_listener"] = [](Harness&, const Json& request, Reply reply) {
    answer(reply, kiv::daemon::parse_listener(text_argument(request, "text"), flag_argument(request, "pairing", false)),
           listener_json);
  };
  operations["default_local_listener"] = [](Harness&, const Json& request, Reply reply) {
    std::optional<std::filesystem::path> path;
    if (auto text = optional_text(request, "path")) path = *text;
    answer(reply, kiv::daemon::default_local_listener(path), [](const std::string& uri) { return Json(uri); });
  };
  operations["parent_socket"] = [](Harness& harness, const Json&, Reply reply) {
    answer(reply, kiv::daemon::internal_runner_parent_socket(harness.options.state_root),
           [](const std::filesystem::path& socket) { return Json(socket.string()); });
  };
}

}  // namespace harness
