#pragma once

#include <string_view>

namespace kiv::driver_overlay_common {

// Whether `text` is empty or holds only Unicode white space (the
// White_Space property). Invalid UTF-8 counts as content.
bool is_unicode_blank(std::string_view text);

}  // namespace kiv::driver_overlay_common
