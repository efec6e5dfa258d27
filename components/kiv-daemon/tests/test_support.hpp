#pragma once
// What the control plane's unit tests share: an io_context on threads,
// waiting for a completion, temporary folders, the test Runner child and an
// in-process health endpoint on a Unix socket, file modes and folder listings.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kiv/base/unique_fd.hpp"
#include "kiv/daemon/runner_channel.hpp"
#include "kiv/http/health.hpp"
#include "kiv/http/host.hpp"

// The base tests' scratch folder and environment guard.
#include "../../kiv-base/tests/scratch_dir.hpp"

namespace kiv::daemon::testing {

// An io_context run by `count` threads for the life of the object.
class IoThreads {
 public:
  explicit IoThreads(int count = 2) : work_(boost::asio::make_work_guard(io)) {
    for (int i = 0; i < count; ++i) threads_.emplace_back([this] { io.run(); });
  }
  ~IoThreads() {
    work_.reset();
    io.stop();
    for (auto& thread : threads_) thread.join();
  }
  boost::asio::io_context io;

 private:
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// Starts an operation with a completion and waits for its one result.
template <typename T>
T wait_for(const std::function<void(std::function<void(T)>)>& start) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  start([promise](T value) { promise->set_value(std::move(value)); });
  return future.get();
}

// Temporary folders and environment variables, as the base tests have them.
using TempDir = kiv::base::testing::ScratchDir;
using kiv::base::testing::ScopedEnv;

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file only its owner may read and write, as the daemon writes its own.
inline void write_private_file(const std::filesystem::path& path, const std::string& text) {
  write_file(path, text);
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Another user's uid when a test may hand files to one (as root).
inline std::optional<uid_t> other_user() {
  if (::geteuid() != 0) return std::nullopt;
  return 65534;  // nobody
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Permission bits, without following a symbolic link; 0 when missing.
inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline std::filesystem::path test_runner() { return KIV_TEST_RUNNER_PATH; }

// Whether a process ID still names a process (a zombie included).
inline bool process_exists(pid_t pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

// Polls `condition` until it holds; false after about a minute.
inline bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 6000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// How many sessions a channel hands out over `picks` turns.
inline std::size_t sessions_in_turn(const RunnerChannel& channel, std::size_t picks) {
  std::set<kiv::http::ClientSession*> used;
  for (std::size_t i = 0; i < picks; ++i) used.insert(channel.session().get());
  return used.size();
}

// grpc.health.v1 served in-process on a Unix socket: a remote Runner.
class HealthEndpoint {
 public:
  HealthEndpoint(boost::asio::io_context& io, std::filesystem::path path, bool serving = true)
      : path_(std::move(path)), host_(io) {
    kiv::base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd.get(), 16);
    auto health = std::make_shared<kiv::http::HealthServer>();
    if (!serving) health->set_status("", kiv::http::HealthServer::Serving::not_serving);
    auto router = std::make_shared<kiv::http::rpc::Router>();
    router->mount(health);
    host_.serve_listener(std::move(fd), {}, [router](std::shared_ptr<kiv::http::Exchange> exchange) {
      router->route(exchange);
    });
  }
  ~HealthEndpoint() { host_.abort(); }
  std::string endpoint() const { return "unix://" + path_.string(); }
  std::size_t open_connections() const { return host_.open_connections(); }

 private:
  std::filesystem::path path_;
  kiv::http::Host host_;
};

}  // namespace kiv::daemon::testing
