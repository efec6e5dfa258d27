#include "pool/tesseract_helpers.hpp"

#include "kiv/base/cores.hpp"
#include "scripts/tesseract_languages.hpp"
#include "scripts/tesseract_scripts.hpp"

#include <tesseract/baseapi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::text_recognition {

namespace {

constexpr std::size_t kMaxDefaultEngines = 4;

// Every helper set alive, for the exit handler.
// It outlives every static object that could hold helpers, so it is never
// destroyed.
struct Registry {
  std::mutex mutex;
  std::vector<EngineHelpers*> helpers;
};

Registry& registry() {
  static auto* const kRegistry = new Registry;
  return *kRegistry;
}

}  // namespace

std::size_t default_engine_count() { return std::min(kiv::base::usable_cores(), kMaxDefaultEngines); }

EngineHelpers::EngineHelpers(EnginePool& pool, std::size_t limit, std::chrono::milliseconds idle_release)
    : pool_(pool), limit_(limit), idle_release_(idle_release) {
  std::lock_guard lock(registry().mutex);
  registry().helpers.push_back(this);
}

EngineHelpers::~EngineHelpers() {
  {
    std::lock_guard lock(registry().mutex);
    std::erase(registry().helpers, this);
  }
  shut_down();
}

void EngineHelpers::shut_down_at_exit() {
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(shut_down_all); });
}

void EngineHelpers::shut_down_all() {
  std::lock_guard lock(registry().mutex);
  for (EngineHelpers* helpers : registry().helpers) helpers->shut_down();
}

void EngineHelpers::shut_down() {
  std::vector<std::unique_ptr<Helper>> helpers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& helper : helpers_) helper->wake.notify_all();
    helpers.swap(helpers_);
  }
  for (auto& helper : helpers)
    if (helper->thread.joinable()) helper->thread.join();
  pool_.shut_down();
}

void EngineHelpers::reap_ended() {
  for (auto it = helpers_.begin(); it != helpers_.end();) {
    if ((*it)->ended) {
      (*it)->thread.join();  // it has left serve() already
      it = helpers_.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t EngineHelpers::offer(const std::shared_ptr<LineBatch>& batch, std::size_t wanted, bool start) {
  std::lock_guard lock(mutex_);
  if (stopping_) return 0;
  reap_ended();
  std::size_t given = 0;
  for (auto& helper : helpers_) {
    if (given == wanted) return given;
    if (!helper->idle || helper->ended) continue;
    helper->idle = false;
    helper->work = batch;
    helper->wake.notify_one();
    ++given;
  }
  while (start && given < wanted && helpers_.size() < limit_) {
    // Its place in the list is taken before the thread starts: a running
    // thread whose helper could not be kept would end the process.
    try {
      helpers_.push_back(std::make_unique<Helper>());
    } catch (...) {
      return given;  // no memory for one: the caller reads the rest itself
    }
    Helper& started = *helpers_.back();
    started.work = batch;
    try {
      started.thread = std::thread([this, &started] { serve(started); });
    } catch (...) {
      helpers_.pop_back();
      return given;  // no more threads: the caller reads the rest itself
    }
    ++given;
  }
  return given;
}

namespace {

// The engines a recognition borrows besides its readers' own, each borrowed
// from `pool` when first asked for and lent until the recognition ends.
std::shared_ptr<ScriptEngineSet> borrowed_script_engines(const LineBatch& batch, EnginePool& pool) {
  struct Leases {
    std::mutex mutex;
    std::vector<EngineLease> held;
  };
  auto leases = std::make_shared<Leases>();
  const auto borrow = [&pool, &leases](EngineSetup setup) -> ScriptEngineSet::Source {
    // the Chinese packs' engines load on threads of their own
    return [&pool, leases, setup = std::move(setup)]() -> tesseract::TessBaseAPI* {
      auto lease = pool.acquire(setup);
      if (!lease) return nullptr;
      std::lock_guard lock(leases->mutex);
      leases->held.push_back(std::move(*lease));
      return &leases->held.back().api();
    };
  };
  const EngineSetup& setup = batch.setup();
  ScriptEngineSet::Source beside_latin;
  ScriptEngineSet::Source latin;
  ScriptEngineSet::Source latin_alone;
  const EngineSetup beside = latin_beside_english_setup(setup);
  if (beside.packs != setup.packs) beside_latin = borrow(beside);
  if (std::optional<EngineSetup> latin_first = unsure_word_setup(beside)) {
    latin_alone = borrow(EngineSetup{setup.dir, {latin_first->packs.front()}, setup.custom_words});
    latin = borrow(std::move(*latin_first));
  }
  std::vector<ScriptEngineSet::Source> han;
  for (const EngineSetup& han_setup : batch.han_setups()) han.push_back(borrow(han_setup));
  return std::make_shared<ScriptEngineSet>(std::move(beside_latin), std::move(latin), std::move(latin_alone),
                                           std::move(han));
}

}  // namespace

void read_batch(LineBatch& batch, tesseract::TessBaseAPI& engine, EnginePool& pool) {
  ScriptEngines engines(batch.script_engines([&] { return borrowed_script_engines(batch, pool); }));
  batch.read_with(engine, engines);
}

EngineSetup latin_beside_english_setup(const EngineSetup& setup) {
  auto installed = [&setup](const std::string& pack) { return pack_installed(setup.dir, pack); };
  return EngineSetup{setup.dir, with_script_packs(setup.packs, installed), setup.custom_words};
}

std::optional<EngineSetup> unsure_word_setup(const EngineSetup& setup) {
  std::vector<std::string> packs = unsure_word_packs(setup.packs);
  if (packs.empty()) return std::nullopt;
  return EngineSetup{setup.dir, std::move(packs), setup.custom_words};
}

std::size_t EngineHelpers::running() {
  std::lock_guard lock(mutex_);
  reap_ended();
  return helpers_.size();
}

void EngineHelpers::serve(Helper& helper) {
  serialize_openmp_in_this_thread();
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!helper.work) {
      helper.idle = true;
      if (!helper.wake.wait_for(lock, idle_release_, [&] { return stopping_ || helper.work != nullptr; })) break;
      continue;
    }
    std::shared_ptr<LineBatch> batch = std::move(helper.work);
    lock.unlock();
    // A helper that cannot get the memory to read leaves the lines to the
    // others (a line it claimed fails the batch, saying why).
    try {
      if (!batch->finished()) {
        auto engine = pool_.acquire(batch->setup(), [this] {
          std::lock_guard stop_lock(mutex_);
          return stopping_;
        });
        if (engine) read_batch(*batch, engine->api(), pool_);
      }
    } catch (...) {
    }
    batch.reset();
    lock.lock();
  }
  helper.idle = false;
  helper.ended = true;
}

}  // namespace kiv::text_recognition
