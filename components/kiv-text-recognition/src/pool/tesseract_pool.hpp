#pragma once
// Warm engines kept between recognitions and lent to whichever thread reads.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/tesseract_engine.hpp"

namespace tesseract {
class TessBaseAPI;
}

namespace kiv::text_recognition {

class EnginePool;

// An engine on loan from a pool; it goes back when the lease ends.
class EngineLease {
 public:
  EngineLease() = default;
  EngineLease(EnginePool* pool, std::string key, std::unique_ptr<tesseract::TessBaseAPI> api);
  ~EngineLease();
  EngineLease(EngineLease&& other) noexcept = default;
  EngineLease& operator=(EngineLease&& other) noexcept;
  EngineLease(const EngineLease&) = delete;
  EngineLease& operator=(const EngineLease&) = delete;

  tesseract::TessBaseAPI& api() const { return *api_; }

 private:
  void give_back();

  EnginePool* pool_ = nullptr;
  std::string key_;
  std::unique_ptr<tesseract::TessBaseAPI> api_;
};

class EnginePool {
 public:
  // Of the engines nobody uses, the one used last stays loaded; every other
  // one is freed once unused for `idle_release`.
  explicit EnginePool(std::chrono::milliseconds idle_release);
  ~EnginePool();
  EnginePool(const EnginePool&) = delete;
  EnginePool& operator=(const EnginePool&) = delete;

  // An unused engine loaded for `setup` (the one this thread gave back last
  // when it is free: its memory and caches are this thread's), else a fresh
  // one loaded on the calling thread (`give_up` as for load_engine). Never
  // waits for an engine in use.
  Result<EngineLease> acquire(const EngineSetup& setup, const std::function<bool()>& give_up = {});
  // An unused engine loaded for `setup`, as acquire lends, or nothing
  // when none is free; never loads one.
  std::optional<EngineLease> try_acquire(const EngineSetup& setup);

  // Loads an engine for each of `setups`, one after the other on a thread
  // of its own, into the unused engines; one already unused or loading is
  // skipped. The first acquire of each waits for its load instead of
  // loading another; try_acquire does not wait.
  void preload(std::vector<EngineSetup> setups);

  // Engines loaded now, in use or not.
  std::size_t loaded();

  // Frees every unused engine and stops freeing by time; an engine given
  // back later is left alone (the process is ending).
  void shut_down();

 private:
  friend class EngineLease;
  struct Idle {
    std::string key;
    std::unique_ptr<tesseract::TessBaseAPI> api;
    std::chrono::steady_clock::time_point since;
    std::thread::id user;
  };
  // An engine a preload is loading; one acquire waits for it.
  struct Loading {
    std::string key;
    bool awaited = false;
    bool done = false;
  };

  // A free engine for `key`; when there is none and `count_a_load` is set,
  // counts the engine the caller is about to load as lent.
  std::optional<EngineLease> take_free(const std::string& key, bool count_a_load);
  void give_back(std::string key, std::unique_ptr<tesseract::TessBaseAPI> api);
  // Keeps `api` unused, with mutex_ held (frees it into nothing once the
  // pool stops).
  void keep_unused(std::string key, std::unique_ptr<tesseract::TessBaseAPI> api);
  // Waits, with `lock` held, for the engine a preload is loading for `key`
  // unless another acquire waits for it already.
  void await_preload(std::unique_lock<std::mutex>& lock, const std::string& key);
  void run_preload(std::vector<EngineSetup> setups, std::vector<std::shared_ptr<Loading>> loads);
  void free_unused();  // the thread that frees engines unused too long

  const std::chrono::milliseconds idle_release_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Idle> idle_;  // oldest first
  std::size_t lent_ = 0;
  bool stopping_ = false;
  bool freeing_ = false;  // the freeing thread runs
  std::thread freeing_thread_;
  std::vector<std::shared_ptr<Loading>> loading_;
  std::vector<std::thread> preload_threads_;
};

}  // namespace kiv::text_recognition
