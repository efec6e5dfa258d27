#pragma once
// While alive, SIGINT and SIGTERM cancel a token instead of ending the
// process, so the command stops at its next check and cleans up after
// itself. A second signal ends the process the usual way.

#include <thread>

#include "kiv/base/unique_fd.hpp"
#include "kiv/cli_invoke/cancellation.hpp"

namespace kiv::cli::commands::invoke {

class InterruptCancels {
 public:
  explicit InterruptCancels(kiv::cli_invoke::CancellationToken token);
  ~InterruptCancels();
  InterruptCancels(const InterruptCancels&) = delete;
  InterruptCancels& operator=(const InterruptCancels&) = delete;

 private:
  kiv::base::UniqueFd read_end_;
  kiv::base::UniqueFd write_end_;
  std::thread watcher_;
  bool installed_ = false;
};

}  // namespace kiv::cli::commands::invoke
