#pragma once
// The Asio pieces the host uses. Boost 1.74's awaitable.hpp needs <utility> first.
#include <utility>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

namespace kiv::http::detail {

namespace asio = boost::asio;
using Strand = asio::strand<asio::io_context::executor_type>;
using Socket = asio::basic_stream_socket<asio::generic::stream_protocol, Strand>;
using ErrorCode = boost::system::error_code;

// Runs `work` on `strand`: here and now when this thread is in it; else
// after the handler this thread runs, without waking another thread. What
// one handler hands to a connection's strand (many calls' requests, many
// answers) then runs in one turn of that strand, and what it writes goes
// out in one or two writes instead of one each.
template <typename F>
void hand_over(const Strand& strand, F&& work) {
  if (strand.running_in_this_thread()) {
    work();
    return;
  }
  asio::defer(strand, std::forward<F>(work));
}

}  // namespace kiv::http::detail
