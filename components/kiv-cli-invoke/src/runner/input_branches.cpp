#include "branches.hpp"

namespace kiv::cli_invoke::runner {

BranchTable input_branches() { return {}; }

}  // namespace kiv::cli_invoke::runner
