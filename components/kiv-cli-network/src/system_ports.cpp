#include "system_ports.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <future>
#include <mutex>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "kiv/api_server/server.hpp"
#include "kiv/base/diagnostics.hpp"
#include "kiv/base/runtime_dir.hpp"
#include "kiv/base/unique_fd.hpp"
#include "kiv/daemon/daemon.hpp"
#include "kiv/daemon/known_sources_file.hpp"
#include "kiv/daemon/listener_address.hpp"
#include "kiv/daemon/pairing/pairing_store.hpp"
#include "kiv/daemon/published_descriptor.hpp"
#include "kiv/daemon/stale_parent_sockets.hpp"
#include "kiv/discovery.hpp"

namespace kiv::cli_network::serve {

namespace {

using kiv::base::err;

constexpr const char* kTarget = "kiv_cli::commands::serve";

class ServedSocket final : public BoundSocket {
 public:
  explicit ServedSocket(kiv::api_server::Bound bound)
      : BoundSocket(std::move(bound.endpoint)), state(std::move(bound.state)) {}
  kiv::api_server::BoundListenerState state;
};

class PublishedHold final : public DescriptorHold {
 public:
  explicit PublishedHold(kiv::daemon::PublishedDescriptor descriptor) : descriptor_(std::move(descriptor)) {}
  kiv::base::Status<std::string> publish(const std::string& endpoint) override { return descriptor_.publish(endpoint); }

 private:
  kiv::daemon::PublishedDescriptor descriptor_;
};

// SIGINT and SIGTERM are taken from the system's default when the ports are
// made, before anything is bound: one that comes before the watch starts is
// held and acted on then, so no early signal leaves socket files behind.
// Every signal cancels the token; only the first has an effect.
struct SignalWatch : std::enable_shared_from_this<SignalWatch> {
  explicit SignalWatch(boost::asio::io_context& io) : signals(io) {
    boost::system::error_code failed;
    signals.add(SIGINT, failed);
    if (!failed) signals.add(SIGTERM, failed);
    registered = !failed;
  }
  boost::asio::signal_set signals;
  bool registered = false;
  ShutdownToken token;

  void wait() {
    signals.async_wait([self = shared_from_this()](const boost::system::error_code& error, int) {
      if (error) return;
      self->token->cancel();
      self->wait();
    });
  }
};

class SystemPorts final : public LaunchPorts {
 public:
  explicit SystemPorts(boost::asio::io_context& io) : io_(io), signals_(std::make_shared<SignalWatch>(io)) {}
  ~SystemPorts() override {
    boost::system::error_code ignored;
    signals_->signals.cancel(ignored);
    signals_->signals.clear(ignored);
  }

  kiv::base::Result<kiv::daemon::RunnerProviderConfig, std::string> load_provider(
      const std::filesystem::path& path) override {
    auto config = kiv::daemon::RunnerProviderConfig::load_json(path);
    if (!config) return err(config.error().to_string());
    return std::move(*config);
  }

  kiv::base::Result<std::filesystem::path, std::string> executable() override { return current_executable(); }

  kiv::base::Result<std::shared_ptr<kiv::daemon::Pairing>, std::string> open_pairing(
      const std::filesystem::path& path) override {
    auto store = kiv::daemon::pairing::PairingStore::open(path);
    if (!store) return err(store.error().to_string());
    return std::shared_ptr<kiv::daemon::Pairing>(std::move(*store));
  }

  kiv::base::Result<std::filesystem::path, std::string> parent_socket(const std::filesystem::path& store_root) override {
    auto socket = kiv::daemon::internal_runner_parent_socket(store_root);
    if (!socket) return socket;
    std::string folder = socket->parent_path().string();
    if (auto refusal = kiv::base::xdg_runtime_dir_refusal())
      KIV_DIAG(kiv::base::diag::Level::Info, kTarget, *refusal + "; the daemon's private sockets go to " + folder);
    else
      KIV_DIAG(kiv::base::diag::Level::Info, kTarget, "the daemon's private sockets go to " + folder);
    for (const auto& stale : kiv::daemon::remove_stale_parent_sockets(socket->parent_path()))
      KIV_DIAG(kiv::base::diag::Level::Info, kTarget, "removed the stale parent socket " + stale.string());
    return socket;
  }

  kiv::base::Result<std::unique_ptr<BoundSocket>, std::string> bind(
      const ListenEndpoint& request, const std::shared_ptr<kiv::daemon::Pairing>& pairing) override {
    std::promise<kiv::api_server::BindResult> bound;
    kiv::api_server::bind_listener(io_, request, pairing,
                                   [&bound](kiv::api_server::BindResult result) { bound.set_value(std::move(result)); });
    auto result = bound.get_future().get();
    if (!result) return err(std::move(result).error());
    return std::unique_ptr<BoundSocket>(std::make_unique<ServedSocket>(std::move(*result)));
  }

  kiv::base::Result<std::shared_ptr<kiv::daemon::Control>, std::string> open_daemon(
      const std::filesystem::path& store_root, std::string parent_endpoint, FirstPartyRunnerRuntimes builtin,
      std::vector<kiv::daemon::RunnerProviderConfig> providers) override {
    auto daemon = kiv::daemon::Daemon::open_with_runner_providers_and_parent_endpoint(
        io_, store_root, std::move(parent_endpoint), kiv::daemon::RunnerRuntime(std::move(builtin)),
        std::move(providers));
    if (!daemon) return err(std::move(daemon).error());
    // The sources that authenticated before a restart keep their places.
    auto known = kiv::daemon::open_known_sources(io_, store_root);
    if (!known) {
      KIV_DIAG(kiv::base::diag::Level::Info, kTarget, known.error() + "; the sources that authenticated are not kept");
    } else {
      if (!known->unread.empty())
        KIV_DIAG(kiv::base::diag::Level::Info, kTarget, "the sources that authenticated before were not read: " +
                                                             known->unread);
      std::lock_guard lock(gate_mutex_);
      known_sources_ = std::move(known->sources);
    }
    return std::shared_ptr<kiv::daemon::Control>(std::move(*daemon));
  }

  kiv::base::Status<std::string> announce(const std::vector<std::string>& lines) override {
    for (const auto& line : lines) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return err(kiv::base::os_error_text(errno));
    return kiv::base::Ok{};
  }

  void watch_signals(ShutdownToken token) override {
    // Registration failed: the daemon then stops the system's default way.
    if (!signals_->registered) return;
    signals_->token = std::move(token);
    signals_->wait();
  }

  kiv::base::Result<std::filesystem::path, std::string> default_descriptor_path() override {
    auto path = kiv::discovery::default_path();
    if (!path) return err(path.error().to_string());
    return std::move(*path);
  }

  kiv::base::Result<std::unique_ptr<DescriptorHold>, std::string> lock_descriptor(
      const std::filesystem::path& path) override {
    auto locked = kiv::daemon::PublishedDescriptor::lock(path);
    if (!locked) return err(std::move(locked).error());
    return std::unique_ptr<DescriptorHold>(std::make_unique<PublishedHold>(std::move(*locked)));
  }

  void serve(std::unique_ptr<BoundSocket> socket, std::shared_ptr<kiv::daemon::Control> control, ShutdownToken token,
             TaskDone done) override {
    auto& served = static_cast<ServedSocket&>(*socket);
    kiv::api_server::ServeOptions options;
    {
      // Every listener drains behind one gate.
      std::lock_guard lock(gate_mutex_);
      if (!gate_) gate_ = std::make_shared<kiv::api_server::DrainGate>(io_, control);
      options.gate = gate_;
      if (!known_sources_) known_sources_ = std::make_shared<kiv::http::KnownSources>();
      options.known_sources = known_sources_;
    }
    kiv::api_server::serve_listener(io_, std::move(served.state), std::move(control), std::move(token), options,
                                    std::move(done));
  }

  void watch_idle(std::shared_ptr<kiv::daemon::Control> control, std::chrono::seconds timeout, ShutdownToken token,
                  TaskDone done) override {
    kiv::api_server::shutdown_when_daemon_idle(
        io_, [control] { return control->has_live_runners(); }, timeout, std::move(token), std::move(done));
  }

  void stop_runners(const std::shared_ptr<kiv::daemon::Control>& control, std::function<void()> done) override {
    control->shutdown(std::move(done));
  }

 private:
  boost::asio::io_context& io_;
  std::shared_ptr<SignalWatch> signals_;
  std::mutex gate_mutex_;
  std::shared_ptr<kiv::api_server::DrainGate> gate_;
  std::shared_ptr<kiv::http::KnownSources> known_sources_;
};

}  // namespace

std::unique_ptr<LaunchPorts> system_launch_ports(boost::asio::io_context& io) { return std::make_unique<SystemPorts>(io); }

}  // namespace kiv::cli_network::serve
