#include "kiv/driver_overlay_common/theme.hpp"

#include <array>
#include <utility>
#include <variant>

#include "model_readers.hpp"
#include "unicode_space.hpp"

namespace kiv::driver_overlay_common {
namespace {

using kiv::base::err;
using json_detail::Node;
using json_detail::Read;
using json_detail::ReadError;

const std::vector<std::string_view> kThemeFields = {
    "outline_color",  "cursor_label_foreground", "cursor_label_background", "cursor_image",
    "cursor_shadow",  "status_foreground",       "status_background",
};

// Reads the field with index `field` of the theme from `node`.
kiv::base::Status<ReadError> read_field(OverlayTheme& theme, std::size_t field, const Node& node) {
  std::optional<Color>* colors[] = {&theme.outline_color, &theme.cursor_label_foreground,
                                    &theme.cursor_label_background, nullptr, nullptr,
                                    &theme.status_foreground, &theme.status_background};
  if (colors[field] != nullptr) {
    auto color = json_detail::read_optional_color(node);
    if (!color) return err(std::move(color).error());
    *colors[field] = color.value();
    return kiv::base::Ok{};
  }
  if (node.kind == Node::Kind::Null) return kiv::base::Ok{};
  if (field == 3) {
    auto image = json_detail::read_cursor_image(node);
    if (!image) return err(std::move(image).error());
    theme.cursor_image = std::move(image).value();
  } else {
    auto shadow = json_detail::read_shadow(node);
    if (!shadow) return err(std::move(shadow).error());
    theme.cursor_shadow = shadow.value();
  }
  return kiv::base::Ok{};
}

Read<OverlayTheme> read_theme(const Node& node) {
  OverlayTheme theme;
  if (node.kind == Node::Kind::Object) {
    for (const auto& member : node.members) {
      std::size_t field = 0;
      while (field < kThemeFields.size() && member.key != kThemeFields[field]) ++field;
      if (field == kThemeFields.size()) return err(json_detail::unknown_field(member, kThemeFields));
      if (auto read = read_field(theme, field, member.value); !read) return err(std::move(read).error());
    }
    return theme;
  }
  if (node.kind == Node::Kind::Array) {
    if (node.items.size() > kThemeFields.size()) {
      return err(ReadError{"trailing characters", node.items[kThemeFields.size()].begin + 1});
    }
    for (std::size_t field = 0; field < node.items.size(); ++field) {
      if (auto read = read_field(theme, field, node.items[field]); !read) return err(std::move(read).error());
    }
    if (node.items.size() < kThemeFields.size()) {
      return err(json_detail::invalid_length(node, "struct OverlayTheme with 7 elements"));
    }
    return theme;
  }
  return err(json_detail::invalid_type(node, "struct OverlayTheme"));
}

}  // namespace

kiv::base::Result<OverlayTheme, kiv::base::JsonError> OverlayTheme::from_json(std::string_view text) {
  return json_detail::read_text<OverlayTheme>(text, read_theme);
}

kiv::base::Result<std::optional<Color>, kiv::base::JsonError> optional_color_from_json(std::string_view text) {
  return json_detail::read_text<std::optional<Color>>(text, json_detail::read_optional_color);
}

kiv::base::Status<std::string> OverlayTheme::validate() const {
  if (cursor_shadow) {
    if (auto valid = cursor_shadow->validate(); !valid) return valid;
  }
  const std::pair<const char*, const std::optional<Color>*> colors[] = {
      {"outline_color", &outline_color},
      {"cursor_label_foreground", &cursor_label_foreground},
      {"cursor_label_background", &cursor_label_background},
      {"status_foreground", &status_foreground},
      {"status_background", &status_background},
  };
  for (const auto& [name, color] : colors) {
    if (*color && !(*color)->channels_in_range()) {
      return err(std::string(name) + " channels must be finite and between 0 and 1");
    }
  }
  if (cursor_image) {
    if (const auto* svg = std::get_if<SvgImage>(&*cursor_image)) {
      if (is_unicode_blank(svg->source) || svg->source.size() > kMaxSvgSourceBytes) {
        return err("cursor_image SVG must be non-empty and at most 256 KiB");
      }
    }
  }
  return kiv::base::Ok{};
}

kiv::base::Result<Overlay, std::string> OverlayTheme::apply(const Overlay& overlay) const {
  if (auto valid = validate(); !valid) return err(std::move(valid).error());
  Overlay themed = overlay;
  for (Layer& layer : themed.layers) {
    if (auto* outline = std::get_if<Outline>(&layer)) {
      if (outline_color) outline->style.stroke.color = *outline_color;
    } else if (auto* status = std::get_if<Status>(&layer)) {
      if (status_foreground) status->style.foreground = *status_foreground;
      if (status_background) status->style.background = *status_background;
    } else if (auto* cursor = std::get_if<Cursor>(&layer)) {
      if (cursor_label_foreground) cursor->style.label_foreground = *cursor_label_foreground;
      if (cursor_label_background) cursor->style.label_background = *cursor_label_background;
      if (cursor_shadow) cursor->style.shadow = *cursor_shadow;
      if (cursor_image) cursor->image = *cursor_image;
    }
  }
  return themed;
}

}  // namespace kiv::driver_overlay_common
