#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/message.hpp>

#include "connection.hpp"

namespace kiv::http::detail {

// Answers the upgrade and serves the WebSocket; the returned object queues
// reads and sends until the handshake is done.
std::shared_ptr<WebSocket> start_websocket(Socket socket, const ConnectionContext& context,
                                           boost::beast::http::request<boost::beast::http::buffer_body> request,
                                           Headers extra, boost::beast::flat_buffer leftover);

}  // namespace kiv::http::detail
