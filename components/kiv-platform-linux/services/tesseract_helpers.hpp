#pragma once
// Helper threads, each with a warm engine, that read lines of other
// threads' recognitions.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tesseract_lines.hpp"

namespace kiv::platform::linux_x11 {

class EngineHelpers {
 public:
  // At most `limit` helpers; one unused for `idle_release` frees its engine
  // and ends.
  EngineHelpers(std::size_t limit, std::chrono::milliseconds idle_release);
  ~EngineHelpers();
  EngineHelpers(const EngineHelpers&) = delete;
  EngineHelpers& operator=(const EngineHelpers&) = delete;

  // Hands `batch` to up to `wanted` helpers that are free now, starting new
  // ones (which load their engine first) while fewer than the limit run.
  // Never waits for a busy helper.
  void offer(const std::shared_ptr<LineBatch>& batch, std::size_t wanted);

  // Helpers running now, each holding an engine or loading one.
  std::size_t running();

  // tesseract keeps the dictionaries its engines share in a cache that the
  // process's exit destroys; helpers must free their engines before that.
  // Called once an engine has loaded (the cache exists by then), this has
  // every helper shut down by an exit handler that runs first.
  static void shut_down_at_exit();

 private:
  struct Helper {
    std::thread thread;
    std::shared_ptr<LineBatch> work;
    std::condition_variable wake;
    bool idle = false;
    bool ended = false;
  };

  void serve(Helper& helper);
  void shut_down();  // stops and joins every helper, freeing its engine
  static void shut_down_all();
  void reap_ended();  // with mutex_ held

  const std::size_t limit_;
  const std::chrono::milliseconds idle_release_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Helper>> helpers_;
  bool stopping_ = false;
};

// Engines on every core by default: the cores this process may run on, at
// most four.
std::size_t default_engine_count();

}  // namespace kiv::platform::linux_x11
