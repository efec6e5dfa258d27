#pragma once
// Helper threads that read lines of other threads' recognitions on warm
// engines borrowed from a pool.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "lines/tesseract_lines.hpp"
#include "pool/tesseract_pool.hpp"

namespace kiv::text_recognition {

// Reads `batch` on `engine`; a line with a word read unsure is read again
// on an engine loaded for unsure_word_packs, borrowed from `pool` when the
// first such line of the batch comes and shared by the batch's readers.
void read_batch(LineBatch& batch, tesseract::TessBaseAPI& engine, EnginePool& pool);

// The engine read_batch borrows for lines `setup`'s engine reads with a
// word unsure or accented: the same packs with the Latin script's pack
// beside English (see with_script_packs); `setup` itself when that adds
// nothing.
EngineSetup latin_beside_english_setup(const EngineSetup& setup);

// The engine read_batch borrows for lines with unsure words, led by the
// Latin script's pack; none when `setup` has no such pack.
std::optional<EngineSetup> unsure_word_setup(const EngineSetup& setup);

class EngineHelpers {
 public:
  // At most `limit` helpers, reading on engines of `pool`; one unused for
  // `idle_release` ends (the pool frees engines on its own).
  EngineHelpers(EnginePool& pool, std::size_t limit, std::chrono::milliseconds idle_release);
  ~EngineHelpers();
  EngineHelpers(const EngineHelpers&) = delete;
  EngineHelpers& operator=(const EngineHelpers&) = delete;

  // Hands `batch` to up to `wanted` helpers that are free now and, when
  // `start` is set, to new ones started while fewer than the limit run. A
  // helper borrows an engine (loading one when the pool has none free)
  // unless the batch is finished by then. Never waits for a busy helper.
  // How many helpers took the batch.
  std::size_t offer(const std::shared_ptr<LineBatch>& batch, std::size_t wanted, bool start);

  // Helper threads running now.
  std::size_t running();

  // tesseract keeps the dictionaries its engines share in a cache that the
  // process's exit destroys; engines must be freed before that. Called once
  // an engine has loaded (the cache exists by then), this has every helper
  // and its pool shut down by an exit handler that runs first.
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
  void shut_down();  // stops and joins every helper, then shuts the pool down
  static void shut_down_all();
  void reap_ended();  // with mutex_ held

  EnginePool& pool_;
  const std::size_t limit_;
  const std::chrono::milliseconds idle_release_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Helper>> helpers_;
  bool stopping_ = false;
};

// Engines on every core by default: the cores this process may run on, at
// most four.
std::size_t default_engine_count();

}  // namespace kiv::text_recognition
