#pragma once
// The Runner child's blocking pool: one thread, started on first use, that
// runs one job at a time; each job's result (or the text of what it threw,
// or why the thread could not be started) is posted back to the event loop. Stopping waits for the job that runs and
// drops the queued ones.

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "kiv/base/result.hpp"

namespace kiv::runner {

class BlockingPool {
 public:
  explicit BlockingPool(boost::asio::io_context& io) : io_(io) {}
  ~BlockingPool() { stop(); }
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  template <typename T>
  void run(std::function<T()> job, std::function<void(kiv::base::Result<T, std::string>)> answer) {
    auto done = std::make_shared<std::function<void(kiv::base::Result<T, std::string>)>>(std::move(answer));
    // The loop counts a job as work until its result is posted (a refused
    // job until its refusal is).
    const auto refusing = boost::asio::make_work_guard(io_);
    auto submitted = submit([this, busy = boost::asio::make_work_guard(io_), job = std::move(job), done]() mutable {
      std::optional<kiv::base::Result<T, std::string>> outcome;
      try {
        outcome.emplace(job());
      } catch (const std::exception& caught) {
        outcome.emplace(kiv::base::err(std::string(caught.what())));
      } catch (...) {
        outcome.emplace(kiv::base::err(std::string("the job failed with an unknown exception")));
      }
      boost::asio::post(io_, [done, result = std::move(*outcome)]() mutable { (*done)(std::move(result)); });
      busy.reset();
    });
    if (!submitted) {
      boost::asio::post(io_, [done, why = std::move(submitted).error()]() mutable {
        (*done)(kiv::base::err(std::move(why)));
      });
    }
  }

  // Waits for the running job; queued jobs never run. Later jobs are dropped.
  void stop();

 private:
  // Fails when the thread cannot be started.
  kiv::base::Status<> submit(std::function<void()> job);
  void work();

  boost::asio::io_context& io_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kiv::runner
