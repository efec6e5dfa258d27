#pragma once

namespace kiv::http {

// The HTTP/2 library this host is built on, as "nghttp2/<version>".
const char* http2_library();

}  // namespace kiv::http
