#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>

#include "kiv/base/result.hpp"
#include "kiv/base/unique_fd.hpp"

namespace probe {

// A listening TCP socket on 127.0.0.1 and the port the system chose.
kiv::base::Result<std::pair<kiv::base::UniqueFd, std::uint16_t>, std::string> bind_tcp_loopback();
// A listening Unix socket at `path` (an old file there is replaced).
kiv::base::Result<kiv::base::UniqueFd, std::string> bind_unix(const std::string& path);
// `self inherited` on a socket pair: the child's process id and our end.
struct InheritedChild {
  pid_t pid = -1;
  kiv::base::UniqueFd socket;
};
kiv::base::Result<InheritedChild, std::string> start_inherited(const char* self);
// `pipe PATH`: starts `self inherited` on a socket pair and relays the one
// connection accepted on PATH to it.
int pipe(const std::string& path, const char* self);

}  // namespace probe
