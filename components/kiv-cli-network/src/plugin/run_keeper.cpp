#include "kiv/cli_network/plugin/run_keeper.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "kiv/base/start_thread.hpp"

namespace kiv::cli_network::plugin {

namespace {

struct Keeper {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;
  // The last read answered (the start counts as one) and the longest time
  // between two.
  std::chrono::steady_clock::time_point renewed = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration longest_unrenewed{0};

  // Under mutex.
  void count_until(std::chrono::steady_clock::time_point now) {
    longest_unrenewed = std::max(longest_unrenewed, now - renewed);
    renewed = now;
  }
};

struct Kept {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Keeper>> runs;
};

// Never destroyed: a keeper may outlive main's return by a moment.
Kept& kept() {
  static auto* all = new Kept;
  return *all;
}

void renew(const std::shared_ptr<Keeper>& keeper, const std::shared_ptr<kiv::client::Connection>& connection,
           const std::string& run_id) {
  const auto every = kImplicitRunLease / 3;
  std::unique_lock lock(keeper->mutex);
  while (!keeper->wake.wait_for(lock, every, [&] { return keeper->stop; })) {
    lock.unlock();
    // A failed read is tried again at the next turn; the lease allows two.
    auto read = connection->get_run(run_id, std::chrono::steady_clock::now() + every);
    lock.lock();
    if (read) keeper->count_until(std::chrono::steady_clock::now());
  }
}

}  // namespace

kiv::base::Status<> keep_implicit_run(std::shared_ptr<kiv::client::Connection> connection, const std::string& run_id) {
  auto keeper = std::make_shared<Keeper>();
  auto started = kiv::base::start_thread([keeper, connection = std::move(connection), run_id] {
    renew(keeper, connection, run_id);
  });
  if (!started) return kiv::base::err("cannot keep the implicit Run: " + started.error());
  keeper->thread = std::move(*started);
  std::shared_ptr<Keeper> replaced;
  {
    std::lock_guard lock(kept().mutex);
    auto& slot = kept().runs[run_id];
    replaced = std::exchange(slot, keeper);
  }
  if (!replaced) return kiv::base::Ok{};
  {
    std::lock_guard lock(replaced->mutex);
    replaced->stop = true;
  }
  replaced->wake.notify_all();
  replaced->thread.join();
  return kiv::base::Ok{};
}

std::chrono::steady_clock::duration let_go_implicit_run(const std::string& run_id) {
  std::shared_ptr<Keeper> keeper;
  {
    std::lock_guard lock(kept().mutex);
    auto found = kept().runs.find(run_id);
    if (found == kept().runs.end()) return {};
    keeper = std::move(found->second);
    kept().runs.erase(found);
  }
  {
    std::lock_guard lock(keeper->mutex);
    keeper->stop = true;
  }
  keeper->wake.notify_all();
  keeper->thread.join();
  std::lock_guard lock(keeper->mutex);
  keeper->count_until(std::chrono::steady_clock::now());
  return keeper->longest_unrenewed;
}

}  // namespace kiv::cli_network::plugin
