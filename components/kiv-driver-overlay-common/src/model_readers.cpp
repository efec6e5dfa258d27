#include "model_readers.hpp"

#include <array>
#include <string>
#include <utility>

#include "kiv/driver_overlay_common/json_forms.hpp"

namespace kiv::driver_overlay_common::json_detail {
namespace {

using kiv::base::err;

const std::vector<std::string_view> kShadowFields = {"color", "blur_radius", "offset_x", "offset_y"};

// The members of an object that the reader knows, by field index; a
// repeated key never gets here (the syntax check refuses it).
template <std::size_t N>
struct Fields {
  std::array<const Node*, N> values{};
};

template <std::size_t N>
Read<Fields<N>> collect(const Node& object, const std::vector<std::string_view>& names, bool deny_unknown) {
  Fields<N> fields;
  for (const Member& member : object.members) {
    bool known = false;
    for (std::size_t k = 0; k < N; ++k) {
      if (member.key == names[k]) {
        fields.values[k] = &member.value;
        known = true;
      }
    }
    if (!known && deny_unknown) return err(unknown_field(member, names));
  }
  return fields;
}

ReadError trailing_element(const Node& array, std::size_t expected) {
  return ReadError{"trailing characters", array.items[expected].begin + 1};
}

Read<Shadow> shadow_from_values(const Node& color, const Node& blur, const Node& x, const Node& y) {
  auto c = read_color(color);
  if (!c) return err(std::move(c).error());
  Shadow shadow{c.value()};
  const Node* numbers[] = {&blur, &x, &y};
  double* targets[] = {&shadow.blur_radius, &shadow.offset_x, &shadow.offset_y};
  for (std::size_t k = 0; k < 3; ++k) {
    auto value = read_f64(*numbers[k]);
    if (!value) return err(std::move(value).error());
    *targets[k] = value.value();
  }
  return shadow;
}

Read<BuiltInCursor> read_built_in_cursor(const Node& node) {
  if (node.kind != Node::Kind::String) return err(invalid_type(node, "variant identifier"));
  const auto& name = node.scalar.get_ref<const std::string&>();
  for (BuiltInCursor cursor : {BuiltInCursor::Kiv, BuiltInCursor::KivClick, BuiltInCursor::You}) {
    if (name == json_name(cursor)) return cursor;
  }
  return err(ReadError{"unknown variant `" + name + "`, expected one of `kiv`, `kiv_click`, `you`", node.end});
}

}  // namespace

Read<double> read_f64(const Node& node) {
  if (node.kind != Node::Kind::Number) return err(invalid_type(node, "f64"));
  return node.scalar.get<double>();
}

Read<Color> read_color(const Node& node) {
  const std::vector<std::string_view> names = {"red", "green", "blue", "alpha"};
  std::array<const Node*, 4> values{};
  if (node.kind == Node::Kind::Object) {
    auto fields = collect<4>(node, names, false);
    if (!fields) return err(std::move(fields).error());
    values = fields.value().values;
    for (std::size_t k = 0; k < 4; ++k) {
      if (values[k] == nullptr) return err(missing_field(node, names[k]));
    }
  } else if (node.kind == Node::Kind::Array) {
    for (std::size_t k = 0; k < 4 && k < node.items.size(); ++k) values[k] = &node.items[k];
    if (node.items.size() > 4) return err(trailing_element(node, 4));
  } else {
    return err(invalid_type(node, "struct Color"));
  }
  double channels[4] = {};
  for (std::size_t k = 0; k < 4; ++k) {
    if (values[k] == nullptr) return err(invalid_length(node, "struct Color with 4 elements"));
    auto value = read_f64(*values[k]);
    if (!value) return err(std::move(value).error());
    channels[k] = value.value();
  }
  return Color{channels[0], channels[1], channels[2], channels[3]};
}

Read<Shadow> read_shadow(const Node& node) {
  if (node.kind == Node::Kind::Object) {
    auto fields = collect<4>(node, kShadowFields, true);
    if (!fields) return err(std::move(fields).error());
    const auto& values = fields.value().values;
    for (std::size_t k = 0; k < 4; ++k) {
      if (values[k] == nullptr) return err(missing_field(node, kShadowFields[k]));
    }
    return shadow_from_values(*values[0], *values[1], *values[2], *values[3]);
  }
  if (node.kind == Node::Kind::Array) {
    if (node.items.size() > 4) return err(trailing_element(node, 4));
    if (node.items.size() < 4) return err(invalid_length(node, "struct Shadow with 4 elements"));
    return shadow_from_values(node.items[0], node.items[1], node.items[2], node.items[3]);
  }
  return err(invalid_type(node, "struct Shadow"));
}

Read<CursorImage> read_cursor_image(const Node& node) {
  if (node.kind != Node::Kind::Object) return err(invalid_type(node, "internally tagged enum CursorImage"));
  auto fields = collect<3>(node, {"kind", "variant", "source"}, false);
  if (!fields) return err(std::move(fields).error());
  const auto& [kind, variant, source] = fields.value().values;
  if (kind == nullptr) return err(missing_field(node, "kind"));
  if (kind->kind != Node::Kind::String) return err(invalid_type(*kind, "variant identifier"));
  const auto& tag = kind->scalar.get_ref<const std::string&>();
  if (tag == "built_in") {
    if (variant == nullptr) return err(missing_field(node, "variant"));
    auto cursor = read_built_in_cursor(*variant);
    if (!cursor) return err(std::move(cursor).error());
    return CursorImage{BuiltInImage{cursor.value()}};
  }
  if (tag == "svg") {
    if (source == nullptr) return err(missing_field(node, "source"));
    if (source->kind != Node::Kind::String) return err(invalid_type(*source, "a string"));
    return CursorImage{SvgImage{source->scalar.get<std::string>()}};
  }
  return err(ReadError{"unknown variant `" + tag + "`, expected `built_in` or `svg`", kind->end});
}

Read<std::optional<Color>> read_optional_color(const Node& node) {
  if (node.kind == Node::Kind::Null) return std::optional<Color>{};
  if (node.kind == Node::Kind::String) {
    auto color = Color::from_str(node.scalar.get_ref<const std::string&>());
    if (!color) return err(ReadError{std::move(color).error(), node.end});
    return std::optional<Color>{color.value()};
  }
  if (node.kind == Node::Kind::Object || node.kind == Node::Kind::Array) {
    if (auto color = read_color(node)) return std::optional<Color>{color.value()};
  }
  return err(ReadError{"data did not match any variant of untagged enum Input", node.end});
}

}  // namespace kiv::driver_overlay_common::json_detail

namespace kiv::driver_overlay_common {

kiv::base::Result<Color, kiv::base::JsonError> color_from_json(std::string_view text) {
  return json_detail::read_text<Color>(text, json_detail::read_color);
}

kiv::base::Result<Shadow, kiv::base::JsonError> shadow_from_json(std::string_view text) {
  return json_detail::read_text<Shadow>(text, json_detail::read_shadow);
}

kiv::base::Result<CursorImage, kiv::base::JsonError> cursor_image_from_json(std::string_view text) {
  return json_detail::read_text<CursorImage>(text, json_detail::read_cursor_image);
}

}  // namespace kiv::driver_overlay_common
