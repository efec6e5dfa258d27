#pragma once
// While alive, SIGINT and SIGTERM cancel a token instead of ending the
// process, so the command stops at its next check and cleans up after
// itself. A second signal ends the process the usual way. The handler
// only notes the interrupt; the token sees the note at its next check or
// within a slice of a wait, so no thread stands by for it.

#include "kiv/cli_invoke/cancellation.hpp"

namespace kiv::cli::commands::invoke {

class InterruptCancels {
 public:
  explicit InterruptCancels(kiv::cli_invoke::CancellationToken token);
  ~InterruptCancels();
  InterruptCancels(const InterruptCancels&) = delete;
  InterruptCancels& operator=(const InterruptCancels&) = delete;

 private:
  kiv::cli_invoke::CancellationToken token_;
};

}  // namespace kiv::cli::commands::invoke
