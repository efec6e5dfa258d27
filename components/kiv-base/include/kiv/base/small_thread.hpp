#pragma once
// A thread with a small stack, for work whose frames stay shallow (reading,
// routing, waiting, recording). Under a memory limit (ulimit -v) each
// thread's stack counts whole against it, and the C library's default is
// 8 MiB; these take 512 KiB. Joined when dropped.

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "kiv/base/result.hpp"
#include "kiv/base/start_thread.hpp"

namespace kiv::base {

class SmallThread {
 public:
  static constexpr std::size_t kStackBytes = std::size_t{512} << 10;

  SmallThread() = default;
  SmallThread(SmallThread&& other) noexcept : id_(other.id_), running_(std::exchange(other.running_, false)) {}
  SmallThread& operator=(SmallThread&& other) noexcept {
    if (this != &other) {
      join();
      id_ = other.id_;
      running_ = std::exchange(other.running_, false);
    }
    return *this;
  }
  SmallThread(const SmallThread&) = delete;
  SmallThread& operator=(const SmallThread&) = delete;
  ~SmallThread() { join(); }

  bool joinable() const { return running_; }
  void join() {
    if (running_) ::pthread_join(id_, nullptr);
    running_ = false;
  }
  void detach() {
    if (running_) ::pthread_detach(id_);
    running_ = false;
  }

  // `f` runs on a new small thread, or the error is kNoThreadText. As with
  // std::thread, an exception that leaves `f` ends the process.
  template <typename F>
  static Result<SmallThread> start(F&& f) {
    using Body = std::decay_t<F>;
    std::unique_ptr<Body> body;
    try {
      body = std::make_unique<Body>(std::forward<F>(f));
    } catch (...) {
      return err(std::string(kNoThreadText));
    }
    auto run = +[](void* held) -> void* {
      std::unique_ptr<Body> owned(static_cast<Body*>(held));
      try {
        (*owned)();
      } catch (...) {
        std::terminate();
      }
      return nullptr;
    };
    SmallThread thread;
    if (!thread.create(run, body.get())) return err(std::string(kNoThreadText));
    body.release();  // the thread owns it now
    return thread;
  }

 private:
  bool create(void* (*run)(void*), void* body);

  pthread_t id_{};
  bool running_ = false;
};

// The same for a small thread that ends on its own.
template <typename F>
Status<> start_small_detached(F&& f) {
  auto started = SmallThread::start(std::forward<F>(f));
  if (!started) return err(std::move(started).error());
  started->detach();
  return Ok{};
}

}  // namespace kiv::base
