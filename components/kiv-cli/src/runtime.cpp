#include "kiv/cli/runtime.hpp"

#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdio>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "kiv/base/made_once.hpp"
#include "kiv/base/small_thread.hpp"

namespace kiv::cli {

struct Runtime::State {
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
  kiv::base::MadeOnce started;
  std::vector<std::thread> workers;
  std::vector<kiv::base::SmallThread> small_workers;

  void stop_and_join() {
    guard.reset();
    io.stop();
    for (auto& worker : workers) {
      if (worker.joinable()) worker.join();
    }
    for (auto& worker : small_workers) worker.join();
  }
};

namespace {

[[noreturn]] void fatal(const std::string& reason) {
  std::string line = "build KIV CLI runtime: " + reason + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  ::_exit(101);
}

// A worker's life. Nothing thrown leaves it (a handler that ran out of
// memory is over); the worker goes on.
void serve(Runtime::State& state) {
  for (;;) {
    try {
      state.io.run();
      return;
    } catch (...) {
    }
  }
}

}  // namespace

Runtime::Runtime(std::unique_ptr<State> state) : state_(std::move(state)) {}

// The process ends without dropping the runtime; when it is dropped (tests),
// the workers are stopped and joined.
Runtime::~Runtime() { state_->stop_and_join(); }

kiv::base::Result<std::unique_ptr<Runtime>> Runtime::build() {
  try {
    return std::unique_ptr<Runtime>(new Runtime(std::make_unique<State>()));
  } catch (const std::system_error& error) {
    return kiv::base::err(std::string(error.what()));
  }
}

boost::asio::io_context& Runtime::io() {
  state_->started.call([state = state_.get()] {
    unsigned count = std::thread::hardware_concurrency();
    if (count == 0) count = 1;
    try {
      state->workers.reserve(count);
      for (unsigned i = 0; i < count; ++i)
        state->workers.emplace_back([state] { serve(*state); });
    } catch (const std::system_error& error) {
      // No room for more workers (a memory limit): the ones started serve.
      if (state->workers.empty()) fatal(error.what());
    } catch (const std::bad_alloc&) {
      // No memory for more workers: the ones started serve; with none the
      // caller learns that memory ran out.
      if (state->workers.empty()) throw;
    }
  });
  return state_->io;
}

boost::asio::io_context& Runtime::small_io(unsigned most_workers) {
  state_->started.call([state = state_.get(), most_workers] {
    for (unsigned i = 0; i < std::max(1u, most_workers); ++i) {
      auto started = kiv::base::SmallThread::start([state] { serve(*state); });
      if (!started) break;
      state->small_workers.push_back(std::move(*started));
    }
    // No room for a single one (a memory limit): the caller learns it.
    if (state->small_workers.empty()) fatal(std::string(kiv::base::kNoThreadText));
  });
  return state_->io;
}

unsigned Runtime::worker_count() const {
  return static_cast<unsigned>(state_->workers.size() + state_->small_workers.size());
}

}  // namespace kiv::cli
