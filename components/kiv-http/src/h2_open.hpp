#pragma once

// Opening the nghttp2 session of one end of an HTTP/2 connection.

#include <nghttp2/nghttp2.h>

#include <cstddef>
#include <cstdint>

namespace kiv::http::detail {

enum class H2End { client, server };

// Opens `*session` with the callbacks `set_callbacks` sets and the options
// both ends take (data leaves the window only as the reader takes it; a
// 4 KiB header table), then those `set_options` adds, if given. Returns
// nghttp2's result: 0, or its error with `*session` null.
int open_h2_session(nghttp2_session** session, H2End end, void* user, nghttp2_mem* mem,
                    void (*set_callbacks)(nghttp2_session_callbacks*), void (*set_options)(nghttp2_option*) = nullptr);

// Submits this end's settings, `own` first, then its stream window and
// header list limit, and opens the connection's window to its size.
void submit_h2_settings(nghttp2_session* session, nghttp2_settings_entry own, std::int32_t stream_window,
                        std::size_t max_header_list, std::int32_t connection_window);

}  // namespace kiv::http::detail
