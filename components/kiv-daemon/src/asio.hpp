#pragma once
// The Asio pieces the control plane uses. Boost 1.74's awaitable.hpp needs <utility> first.
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace kiv::daemon {

namespace asio = boost::asio;
using ErrorCode = boost::system::error_code;

// Runs `function` on the io_context, never inside the caller.
template <typename Function>
void post_to(asio::io_context& io, Function&& function) {
  asio::post(io, std::forward<Function>(function));
}

}  // namespace kiv::daemon
