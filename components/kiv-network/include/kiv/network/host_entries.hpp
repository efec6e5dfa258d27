#pragma once
// The host's section of the network module's table.

#include "kiv/network/module.hpp"

namespace kiv::network {

struct HostEntries {
  // The HTTP/2 library the host is built on, as "nghttp2/<version>".
  const char* (*http2_library)();
};

}  // namespace kiv::network
