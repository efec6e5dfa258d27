#include <utility>

#include "kiv/cli_invoke/commands/window.hpp"
#include "kiv/driver_overlay_common/components.hpp"

namespace kiv::cli_invoke::commands::window {

namespace overlay = kiv::driver_overlay_common;

namespace {

constexpr overlay::Color kSelectedMatch{0.498, 0.816, 0.188, 1};

overlay::Rect overlay_rect(const kiv::driver_common::Rect& rect) {
  return overlay::Rect{rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}

}  // namespace

overlay::Overlay window_text_overlay(const std::vector<kiv::driver_common::OcrMatch>& matches,
                                     std::optional<std::size_t> selection) {
  overlay::Overlay shown;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    overlay::Outline outline;
    outline.rect = overlay_rect(matches[i].bounds);
    outline.label = matches[i].text;
    outline.label_visible = false;
    outline.style.stroke = overlay::Stroke{selection == i ? kSelectedMatch : overlay::kKivTeal, 3};
    outline.style.padding = overlay::Insets{8, 8, 8, 8};
    outline.style.corner_radius = 8;
    shown = std::move(shown).with_layer(std::move(outline));
  }
  if (selection && *selection < matches.size()) {
    const kiv::driver_common::Rect& box = matches[*selection].bounds;
    overlay::Point centre{box.origin.x + box.size.width * 0.5, box.origin.y + box.size.height * 0.5};
    shown = std::move(shown).with_layer(overlay::ClickTarget::at(centre)
                                            .with_cursor_label("kiv · click")
                                            .with_status("text click delivered"));
  }
  return shown;
}

}  // namespace kiv::cli_invoke::commands::window
