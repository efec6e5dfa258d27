#pragma once
// The command line's asynchronous runtime: one I/O context served by one
// worker thread per processor core. The root task runs on the main thread.
//
// The workers start when a command first asks for the I/O context, so that
// commands that never use it (help, version, plug-ins) start no threads.

#include <memory>

#include "kiv/base/result.hpp"

namespace boost::asio {
class io_context;
}

namespace kiv::cli {

class Runtime {
 public:
  static kiv::base::Result<std::unique_ptr<Runtime>> build();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The I/O context, with its workers running. Should the system refuse
  // the threads, the process stops with "build KIV CLI runtime: {}".
  boost::asio::io_context& io();
  // The same, served by `most_workers` workers on small stacks
  // (kiv/base/small_thread.hpp) when this call starts them: for handlers
  // that only read, route and answer, while the work runs elsewhere.
  boost::asio::io_context& small_io(unsigned most_workers);
  // Workers started so far (0 before the first io()).
  unsigned worker_count() const;

  struct State;

 private:
  explicit Runtime(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kiv::cli
