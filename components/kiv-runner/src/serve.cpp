#include "kiv/runner/serve.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/system_error.hpp>

#include "blocking_pool.hpp"
#include "kiv/api_proto/descriptor_set.hpp"
#include "kiv/base/unique_fd.hpp"
#include "kiv/http/health.hpp"
#include "kiv/http/host.hpp"
#include "kiv/http/inherited.hpp"
#include "kiv/http/reflection.hpp"
#include "services.hpp"

namespace kiv::runner {

namespace {

namespace asio = boost::asio;
namespace rpc = kiv::http::rpc;
using kiv::network::RunnerOutcome;

RunnerOutcome failed(std::string text) { return {RunnerOutcome::Kind::failed, std::move(text)}; }

// Serves until the connection ends; the outcome, or the text of why serving
// could not start.
RunnerOutcome serve_inherited(asio::io_context& io, kiv::network::LocalDriver& driver, const ServeSources& sources) {
  auto transport = sources.transport ? sources.transport() : kiv::http::inherited_transport();
  if (!transport) return failed(std::move(transport).error());
  // The loop makes its own descriptors (reactor, timers) only now: made
  // earlier, one could take the number 3 of a descriptor the daemon did not
  // hand over. A loop that cannot make them is a runtime not built.
  try {
    asio::steady_timer ready(io);
  } catch (const boost::system::system_error& caught) {
    return {RunnerOutcome::Kind::runtime_not_built, kiv::base::os_error_text(caught.code().value())};
  }

  BlockingPool pool(io);
  BlockingPool keyboard(io);
  ServiceContext context{driver, io, pool, keyboard, kiv::http::AsyncMutex(io), std::this_thread::get_id()};
  auto servers = driver_servers(context);

  const auto& names = driver_service_names();
  auto health = std::make_shared<kiv::http::HealthServer>();
  for (const auto& name : names) health->set_status(name, kiv::http::HealthServer::Serving::serving);
  auto set = sources.descriptor_set ? sources.descriptor_set(names) : kiv::api_proto::descriptor_set_for_services(names);
  if (!set) return failed(std::move(set).error());
  auto reflection = kiv::http::reflection::service(*set);
  if (!reflection) return failed("failed to build local Runner reflection: " + reflection.error().message);

  auto router = std::make_shared<rpc::Router>();
  router->mount(health);
  router->mount(*reflection);
  for (auto& server : servers) router->mount(server);

  RunnerOutcome outcome;
  auto work = asio::make_work_guard(io);
  kiv::http::Host host(io);
  kiv::http::ListenerSettings settings;
  settings.http1 = false;
  settings.upgrades = false;
  host.serve_connection(
      std::move(*transport), settings,
      [router](std::shared_ptr<kiv::http::Exchange> exchange) { router->route(exchange); }, kiv::http::Peer{},
      [&](std::optional<std::string> failure) {
        if (failure) outcome = failed("failed to adopt inherited Runner stream: " + *failure);
        work.reset();
        io.stop();
      });
  io.run();
  // Calls in progress are dropped; a pointer move or keyboard call under way ends first.
  pool.stop();
  keyboard.stop();
  return outcome;
}

}  // namespace

RunnerOutcome serve_local_driver(kiv::network::LocalDriver& driver, const ServeSources& sources) {
  std::unique_ptr<asio::io_context> io;
  try {
    io = std::make_unique<asio::io_context>(1);
  } catch (const boost::system::system_error& caught) {
    return {RunnerOutcome::Kind::runtime_not_built, kiv::base::os_error_text(caught.code().value())};
  } catch (const std::exception& caught) {
    return {RunnerOutcome::Kind::runtime_not_built, caught.what()};
  }
  try {
    return serve_inherited(*io, driver, sources);
  } catch (const std::exception& caught) {
    return failed(caught.what());
  } catch (...) {
    return failed("unknown failure");
  }
}

}  // namespace kiv::runner
