#pragma once
// While borrowed keycodes are out, SIGINT and SIGTERM must not end the
// process before it gives them back. When both signals still have their
// default action, the watch catches them: the interrupt is noted (typing
// stops after its current character), `give_back` runs on the watch's own
// thread, and then the signal ends the process as it would have. A process
// that handles the signals itself (kiv invoke) keeps its handlers; it notes
// the interrupt and gives keycodes back on its way out.

#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "kiv/base/unique_fd.hpp"

namespace kiv::platform::linux_x11 {

class InterruptWatch {
 public:
  explicit InterruptWatch(std::function<void()> give_back);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  bool installed() const { return installed_; }
  // Why the watch is not installed though both signals had their default
  // action: its thread could not be started.
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  kiv::base::UniqueFd read_end_, write_end_;
  std::thread watcher_;
  bool installed_ = false;
  std::optional<std::string> failure_;
};

}  // namespace kiv::platform::linux_x11
