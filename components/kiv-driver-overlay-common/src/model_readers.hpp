#pragma once
// Typed readers of the model's JSON forms over a located tree.

#include <optional>

#include "kiv/driver_overlay_common/layers.hpp"
#include "kiv/driver_overlay_common/style.hpp"
#include "located_json.hpp"

namespace kiv::driver_overlay_common::json_detail {

Read<double> read_f64(const Node& node);
Read<Color> read_color(const Node& node);
Read<Shadow> read_shadow(const Node& node);
Read<CursorImage> read_cursor_image(const Node& node);
// null, a hexadecimal string or a colour object or array.
Read<std::optional<Color>> read_optional_color(const Node& node);

// Runs `reader` over the whole text.
template <typename T, typename Reader>
kiv::base::Result<T, kiv::base::JsonError> read_text(std::string_view text, Reader reader) {
  auto node = read_located(text);
  if (!node) return kiv::base::err(std::move(node).error());
  auto value = reader(node.value());
  if (!value) return kiv::base::err(to_json_error(text, value.error()));
  return std::move(value).value();
}

}  // namespace kiv::driver_overlay_common::json_detail
