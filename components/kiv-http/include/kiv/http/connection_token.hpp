#pragma once
// Every request served by the host carries this in its extensions: alive
// exactly as long as the request's connection, so it tells connections
// apart and whether one is still open.

#include <memory>

namespace kiv::http {

struct ConnectionToken {
  std::weak_ptr<const void> connection;
};

}  // namespace kiv::http
