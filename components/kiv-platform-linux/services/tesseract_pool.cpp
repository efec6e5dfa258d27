#include "tesseract_pool.hpp"

#include <malloc.h>

#include <tesseract/baseapi.h>

#include <system_error>

#include "tesseract_helpers.hpp"

namespace kiv::platform::linux_x11 {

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
  std::lock_guard lock(mutex_);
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
  std::string key = setup.key();
  if (auto free = take_free(key, true)) return std::move(*free);
  auto api = load_engine(setup, give_up);
  if (!api) {
    std::lock_guard lock(mutex_);
    --lent_;
    return kiv::base::err(api.error());
  }
  EngineHelpers::shut_down_at_exit();
  return EngineLease(this, std::move(key), std::move(*api));
}

std::size_t EnginePool::loaded() {
  std::lock_guard lock(mutex_);
  return idle_.size() + lent_;
}

void EnginePool::give_back(std::string key, std::unique_ptr<tesseract::TessBaseAPI> api) {
  std::lock_guard lock(mutex_);
  --lent_;
  if (stopping_) {
    (void)api.release();  // tesseract's shared data may be gone already
    return;
  }
  idle_.push_back(Idle{std::move(key), std::move(api), std::chrono::steady_clock::now(), std::this_thread::get_id()});
  if (idle_.size() < 2 || freeing_) return;
  if (freeing_thread_.joinable()) freeing_thread_.join();  // it has finished
  try {
    freeing_thread_ = std::thread([this] { free_unused(); });
    freeing_ = true;
  } catch (const std::system_error&) {
    // No thread now: the next engine given back tries again.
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
}

}  // namespace kiv::platform::linux_x11
