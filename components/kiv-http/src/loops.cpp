#include "kiv/http/loops.hpp"

#include <boost/asio/execution_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <mutex>

namespace kiv::http {

namespace asio = boost::asio;

namespace {

// The loops, kept on the main io_context.
class Registry final : public asio::execution_context::service {
 public:
  using key_type = Registry;
  static asio::execution_context::id id;
  explicit Registry(asio::execution_context& owner) : asio::execution_context::service(owner) {}

  void set(std::vector<asio::io_context*> loops) {
    std::lock_guard lock(mutex_);
    loops_ = std::move(loops);
  }
  void keep(std::size_t count) {
    std::lock_guard lock(mutex_);
    if (count < loops_.size()) loops_.resize(count);
  }
  asio::io_context& next(asio::io_context& main, bool server) {
    std::lock_guard lock(mutex_);
    if (loops_.empty()) return main;
    auto& turn = server ? server_turn_ : client_turn_;
    return *loops_[turn++ % loops_.size()];
  }

 private:
  void shutdown() override {}

  std::mutex mutex_;
  std::vector<asio::io_context*> loops_;
  std::size_t server_turn_ = 0;
  std::size_t client_turn_ = 0;
};

asio::execution_context::id Registry::id;

asio::io_context& next_loop(asio::io_context& main, bool server) {
  if (!asio::has_service<Registry>(main)) return main;
  return asio::use_service<Registry>(static_cast<asio::execution_context&>(main)).next(main, server);
}

}  // namespace

// A loop whose queued handlers can be destroyed before it is.
struct Loops::Extra : asio::io_context {
  // Its reactor's descriptors are made now (a timer needs the reactor), not
  // when its first connection comes: what the daemon holds stays put.
  Extra() : asio::io_context(1), work(asio::make_work_guard(*this)) { asio::steady_timer reactor_made(*this); }
  using asio::execution_context::shutdown;
  asio::executor_work_guard<asio::io_context::executor_type> work;
};

asio::io_context& server_loop(asio::io_context& main) { return next_loop(main, true); }
asio::io_context& client_loop(asio::io_context& main) { return next_loop(main, false); }

Loops::Loops(std::size_t count) {
  for (std::size_t i = 1; i < count; ++i) extras_.push_back(std::make_unique<Extra>());
}

Loops::~Loops() = default;

void Loops::attach(asio::io_context& main) {
  main_ = &main;
  std::vector<asio::io_context*> loops{&main};
  for (auto& extra : extras_) loops.push_back(extra.get());
  asio::use_service<Registry>(static_cast<asio::execution_context&>(main)).set(std::move(loops));
}

asio::io_context& Loops::loop(std::size_t index) const {
  if (index == 0) return *main_;
  return *extras_[index - 1];
}

void Loops::keep(std::size_t count) {
  if (main_) asio::use_service<Registry>(static_cast<asio::execution_context&>(*main_)).keep(count);
}

void Loops::stop() {
  for (auto& extra : extras_) {
    extra->work.reset();
    extra->stop();
  }
  if (main_) main_->stop();
}

void Loops::shutdown() {
  keep(1);
  for (auto& extra : extras_) extra->shutdown();
}

}  // namespace kiv::http
