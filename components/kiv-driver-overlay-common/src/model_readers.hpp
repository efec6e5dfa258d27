#pragma once
// Typed readers of the model's JSON forms over a located tree.

#include <optional>

#include "kiv/base/located_json.hpp"
#include "kiv/driver_overlay_common/layers.hpp"
#include "kiv/driver_overlay_common/style.hpp"

namespace kiv::driver_overlay_common::json_detail {

using kiv::base::error_index;
using kiv::base::invalid_length;
using kiv::base::invalid_type;
using kiv::base::Member;
using kiv::base::missing_field;
using kiv::base::Node;
using kiv::base::Read;
using kiv::base::read_located;
using kiv::base::read_text;
using kiv::base::ReadError;
using kiv::base::to_json_error;
using kiv::base::unknown_field;

Read<double> read_f64(const Node& node);
Read<Color> read_color(const Node& node);
Read<Shadow> read_shadow(const Node& node);
Read<CursorImage> read_cursor_image(const Node& node);
// null, a hexadecimal string or a colour object or array.
Read<std::optional<Color>> read_optional_color(const Node& node);

}  // namespace kiv::driver_overlay_common::json_detail
