#pragma once
// The event loops a server spreads its connections over: the main
// io_context and one more per further worker thread, each run by its one
// thread. A connection lives on one loop, and a call relayed from one
// connection to another on the same loop stays on its thread: no hand-over
// wakes another thread or waits for it. Kept on the main io_context (as an
// Asio service), so that whoever has the main loop finds the others; with
// none registered every connection is on the main io_context.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <memory>
#include <vector>

namespace kiv::http {

// The loop for a new server connection, and for a new client session: each
// kind taken in turn over the loops registered on `main`; `main` itself
// when none are.
boost::asio::io_context& server_loop(boost::asio::io_context& main);
boost::asio::io_context& client_loop(boost::asio::io_context& main);

// Made before the main io_context and destroyed after it: what a handler
// left on the main loop holds may live on another.
class Loops {
 public:
  // `count` loops in all: the main one (see attach) and count - 1 more.
  explicit Loops(std::size_t count);
  ~Loops();
  Loops(const Loops&) = delete;
  Loops& operator=(const Loops&) = delete;

  // Registers the loops on `main`, which becomes loop 0.
  void attach(boost::asio::io_context& main);
  std::size_t size() const { return extras_.size() + 1; }
  // Loop `index` (0: the main one), to be run by one thread of its own.
  boost::asio::io_context& loop(std::size_t index) const;
  // Only the first `count` loops get connections from now on (those a
  // thread runs).
  void keep(std::size_t count);
  // Stops every loop: their run() returns.
  void stop();
  // Once no thread runs them: new connections go to the main loop, and
  // the handlers still queued on the other loops are destroyed while the
  // main one still exists.
  void shutdown();

 private:
  struct Extra;
  boost::asio::io_context* main_ = nullptr;
  std::vector<std::unique_ptr<Extra>> extras_;
};

}  // namespace kiv::http
