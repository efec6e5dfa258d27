#pragma once
// What a command hands back to the shell: an exit code or an error message.

#include <string>

#include "kiv/base/result.hpp"

namespace kiv::cli {

using CommandResult = kiv::base::Result<int, std::string>;

}  // namespace kiv::cli
