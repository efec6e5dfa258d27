#include "trim.hpp"

#include "kiv/base/whitespace.hpp"

namespace kiv::cli_invoke {

std::string_view trim_whitespace(std::string_view text) { return kiv::base::trim_unicode_whitespace(text); }

}  // namespace kiv::cli_invoke
