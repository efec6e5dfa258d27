#include "unicode_space.hpp"

#include "kiv/base/whitespace.hpp"

namespace kiv::driver_overlay_common {

bool is_unicode_blank(std::string_view text) { return kiv::base::is_blank(text); }

}  // namespace kiv::driver_overlay_common
