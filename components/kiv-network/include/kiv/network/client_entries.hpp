#pragma once
// The API clients' section of the network module's table.

#include <string>
#include <string_view>

#include "kiv/base/result.hpp"
#include "kiv/network/module.hpp"

namespace kiv::network {

struct ClientEntries {
  // The canonical text of a daemon endpoint ("unix:///path" or
  // "http://host[:port]"), or the refusal's text.
  kiv::base::Result<std::string, std::string> (*parse_endpoint)(std::string_view text);
};

}  // namespace kiv::network
