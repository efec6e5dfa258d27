#include "kiv/network/host_entries.hpp"

#include "kiv/http/library.hpp"

namespace kiv::network {

namespace {

const char* http2_library() { return kiv::http::http2_library(); }

}  // namespace

extern const HostEntries kHostEntries;
const HostEntries kHostEntries{http2_library};

}  // namespace kiv::network
