#include "pool/tesseract_pool.hpp"

#include <malloc.h>

#include <tesseract/baseapi.h>

#include <algorithm>
#include <new>

#include "pool/tesseract_helpers.hpp"

namespace kiv::text_recognition {

EngineLease::EngineLease(EnginePool* pool, std::string key, std::unique_ptr<tesseract::TessBaseAPI> api)
    : pool_(pool), key_(std::move(key)), api_(std::move(api)) {}

EngineLease::~EngineLease() { give_back(); }

EngineLease& EngineLease::operator=(EngineLease&& other) noexcept {
  if (this != &other) {
    give_back();
    pool_ = other.pool_;
    key_ = std::move(other.key_);
    api_ = std::move(other.api_);
  }
  return *this;
}

void EngineLease::give_back() {
  if (pool_ && api_) pool_->give_back(std::move(key_), std::move(api_));
  api_.reset();
}

EnginePool::EnginePool(std::chrono::milliseconds idle_release) : idle_release_(idle_release) {}

EnginePool::~EnginePool() { shut_down(); }

std::optional<EngineLease> EnginePool::take_free(const std::string& key, bool count_a_load) {
  std::unique_lock lock(mutex_);
  if (count_a_load) await_preload(lock, key);
  auto chosen = idle_.rend();
  for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
    if (it->key != key) continue;
    if (chosen == idle_.rend()) chosen = it;
    if (it->user != std::this_thread::get_id()) continue;
    chosen = it;
    break;
  }
  if (chosen != idle_.rend()) {
    auto api = std::move(chosen->api);
    idle_.erase(std::next(chosen).base());
    ++lent_;
    return EngineLease(this, key, std::move(api));
  }
  if (count_a_load) ++lent_;
  return std::nullopt;
}

std::optional<EngineLease> EnginePool::try_acquire(const EngineSetup& setup) { return take_free(setup.key(), false); }

Result<EngineLease> EnginePool::acquire(const EngineSetup& setup, const std::function<bool()>& give_up) {
  try {
    std::string key = setup.key();
    if (auto free = take_free(key, true)) return std::move(*free);
    auto api = load_engine(setup, give_up);
    if (!api) {
      std::lock_guard lock(mutex_);
      --lent_;
      return kiv::base::err(api.error());
    }
    EngineLease lease(this, std::move(key), std::move(*api));
    EngineHelpers::shut_down_at_exit();
    return lease;
  } catch (const std::bad_alloc&) {
    return kiv::base::err(out_of_memory());
  }
}

std::size_t EnginePool::loaded() {
  std::lock_guard lock(mutex_);
  return idle_.size() + lent_;
}

void EnginePool::await_preload(std::unique_lock<std::mutex>& lock, const std::string& key) {
  for (const auto& load : loading_) {
    if (load->key != key || load->awaited) continue;
    load->awaited = true;
    const std::shared_ptr<Loading> awaited = load;
    changed_.wait(lock, [&] { return awaited->done; });
    return;
  }
}

void EnginePool::preload(std::vector<EngineSetup> setups) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  std::vector<EngineSetup> wanted;
  std::vector<std::shared_ptr<Loading>> loads;
  for (EngineSetup& setup : setups) {
    std::string key = setup.key();
    const auto same = [&key](const auto& entry) { return entry.key == key; };
    if (std::any_of(idle_.begin(), idle_.end(), same) ||
        std::any_of(loading_.begin(), loading_.end(), [&same](const auto& load) { return same(*load); }))
      continue;
    loads.push_back(std::make_shared<Loading>(Loading{std::move(key)}));
    wanted.push_back(std::move(setup));
  }
  if (wanted.empty()) return;
  if (loading_.empty()) {
    // every earlier preload has kept its last engine and is ending
    for (std::thread& ended : preload_threads_) ended.join();
    preload_threads_.clear();
  }
  try {
    preload_threads_.emplace_back([this, wanted = std::move(wanted), loads]() mutable {
      run_preload(std::move(wanted), std::move(loads));
    });
  } catch (...) {
    return;  // no thread now (or no memory for one): each engine loads when it is asked for
  }
  loading_.insert(loading_.end(), loads.begin(), loads.end());
}

void EnginePool::run_preload(std::vector<EngineSetup> setups, std::vector<std::shared_ptr<Loading>> loads) {
  for (std::size_t i = 0; i < setups.size(); ++i) {
    // A load that fails (memory ran out, even naming why) leaves the engine
    // to the acquire that waits for it, which loads it again and fails with
    // the reason; nothing thrown leaves this thread.
    std::unique_ptr<tesseract::TessBaseAPI> engine;
    try {
      auto api = load_engine(setups[i], [this] {
        std::lock_guard lock(mutex_);
        return stopping_;
      });
      if (api) {
        engine = std::move(*api);
        EngineHelpers::shut_down_at_exit();
      }
    } catch (...) {
    }
    std::lock_guard lock(mutex_);
    if (engine) {
      try {
        keep_unused(loads[i]->key, std::move(engine));
      } catch (...) {
        // no room for its key: it is freed, and loads again when asked for
      }
    }
    loads[i]->done = true;
    std::erase(loading_, loads[i]);
    changed_.notify_all();
  }
}

void EnginePool::give_back(std::string key, std::unique_ptr<tesseract::TessBaseAPI> api) {
  std::lock_guard lock(mutex_);
  --lent_;
  keep_unused(std::move(key), std::move(api));
}

void EnginePool::keep_unused(std::string key, std::unique_ptr<tesseract::TessBaseAPI> api) {
  if (stopping_) {
    (void)api.release();  // tesseract's shared data may be gone already
    return;
  }
  // An engine given back from a lease's destructor must not throw: with no
  // room to keep it, it is freed, and loads again when asked for.
  try {
    idle_.push_back(Idle{std::move(key), std::move(api), std::chrono::steady_clock::now(), std::this_thread::get_id()});
  } catch (...) {
    return;
  }
  if (idle_.size() < 2 || freeing_) return;
  if (freeing_thread_.joinable()) freeing_thread_.join();  // it has finished
  try {
    freeing_thread_ = std::thread([this] { free_unused(); });
    freeing_ = true;
  } catch (...) {
    // No thread now (or no memory for one): the next engine given back tries again.
  }
}

void EnginePool::free_unused() {
  std::unique_lock lock(mutex_);
  // The engine given back last (at the end) stays.
  while (!stopping_ && idle_.size() > 1) {
    const auto due = idle_.front().since + idle_release_;
    if (std::chrono::steady_clock::now() < due) {
      changed_.wait_until(lock, due);
      continue;
    }
    auto unused = std::move(idle_.front().api);
    idle_.erase(idle_.begin());
    lock.unlock();
    unused.reset();
    ::malloc_trim(0);  // the engine's pages go back to the system
    lock.lock();
  }
  freeing_ = false;
}

void EnginePool::shut_down() {
  std::vector<Idle> idle;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    idle.swap(idle_);
  }
  changed_.notify_all();
  if (freeing_thread_.joinable()) freeing_thread_.join();
  std::vector<std::thread> preloads;
  {
    std::lock_guard lock(mutex_);
    preloads.swap(preload_threads_);
  }
  for (std::thread& preload : preloads) preload.join();
}

}  // namespace kiv::text_recognition
