#include "kiv/driver_macos/window_selection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "kiv/base/quote.hpp"
#include "kiv/driver_common/text.hpp"
#include "kiv/driver_macos/native_call.hpp"
#include "kiv/driver_macos/window_listing.hpp"
#include "native/window_common.hpp"
#include "window_text_rules.hpp"

namespace kiv::driver_macos::support::general {

bool looks_like_bundle_identifier(std::string_view text) {
  if (text.find('.') == std::string_view::npos) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

bool app_contains_window(std::string_view selector_text, std::string_view window_app_name) {
  const std::string selector = native::nativeAsciiLower(kiv::driver_common::trim_unicode_whitespace(selector_text));
  const std::string window = native::nativeAsciiLower(kiv::driver_common::trim_unicode_whitespace(window_app_name));
  return selector == window || selector.find(window) != std::string::npos ||
         window.find(selector) != std::string::npos;
}

}  // namespace kiv::driver_macos::support::general

namespace kiv::driver_macos::support::selector {

using types::ObservedWindow;
using types::ObservedWindowSnapshot;
using Rows = std::vector<const ObservedWindow*>;

namespace {

using kiv::driver_common::is_blank;

Rows rows_where(const ObservedWindowSnapshot& snapshot, auto keep) {
  Rows rows;
  for (const ObservedWindow& window : snapshot.windows) {
    if (keep(window)) rows.push_back(&window);
  }
  return rows;
}

// The first matched row's bundle id that is not blank, untrimmed.
std::optional<std::string> first_bundle_id(const Rows& rows) {
  for (const ObservedWindow* row : rows) {
    if (!is_blank(row->owner_bundle_id)) return row->owner_bundle_id;
  }
  return std::nullopt;
}

bool contained(const ObservedWindow& row, const capture::types::DisplayDescriptor& display) {
  const double x = static_cast<double>(row.x);
  const double y = static_cast<double>(row.y);
  return x >= display.x && y >= display.y && x + static_cast<double>(row.width) <= display.x + display.width &&
         y + static_cast<double>(row.height) <= display.y + display.height;
}

}  // namespace

kiv::base::Result<types::AppSelector, std::string> parse_app_selector(std::string_view text) {
  const std::string trimmed(kiv::driver_common::trim_unicode_whitespace(text));
  if (trimmed.empty()) return kiv::base::err("app selector cannot be empty");
  types::AppSelector selector{trimmed, std::nullopt, std::nullopt};
  if (general::looks_like_bundle_identifier(trimmed)) {
    selector.bundle_id = trimmed;
  } else {
    selector.app_name = trimmed;
  }
  return selector;
}

kiv::base::Result<types::ResolvedAppRef, std::string> resolve_app_ref(const ObservedWindowSnapshot& snapshot,
                                                                      const types::AppSelector& selector) {
  if (const auto& bundle = selector.bundle_id) {
    Rows rows = rows_where(snapshot, [&](const ObservedWindow& w) { return ascii_equal(w.owner_bundle_id, *bundle); });
    if (!rows.empty()) return build_resolved_app_ref(selector, *bundle, rows, "bundle-id-exact");
    const std::string& front_name = snapshot.frontmost_app_name;
    if (!snapshot.frontmost_app_bundle_id.empty() && ascii_equal(snapshot.frontmost_app_bundle_id, *bundle) &&
        !is_blank(front_name)) {
      rows = rows_where(snapshot, [&](const ObservedWindow& w) { return w.app_name == front_name; });
      if (!rows.empty()) return build_resolved_app_ref(selector, *bundle, rows, "frontmost-bundle-fallback");
    }
  }
  if (const auto& name = selector.app_name) {
    Rows rows = rows_where(snapshot, [&](const ObservedWindow& w) { return ascii_equal(w.app_name, *name); });
    if (!rows.empty()) return build_resolved_app_ref(selector, first_bundle_id(rows), rows, "app-name-exact");
    rows = rows_where(snapshot,
                      [&](const ObservedWindow& w) { return general::app_contains_window(*name, w.app_name); });
    if (!rows.empty()) return build_resolved_app_ref(selector, first_bundle_id(rows), rows, "app-name-heuristic");
  }
  return kiv::base::err("could not resolve a visible app reference for selector " +
                        kiv::base::debug_quote(selector.text));
}

types::ResolvedAppRef build_resolved_app_ref(const types::AppSelector& selector, std::optional<std::string> bundle_id,
                                             const Rows& windows, std::string resolution) {
  types::ResolvedAppRef app{selector, {}, std::move(bundle_id), {}, std::move(resolution)};
  std::optional<std::tuple<bool, std::int64_t>> best;
  for (const ObservedWindow* row : windows) {
    const std::tuple<bool, std::int64_t> key{!is_blank(row->title), saturating_area(row->width, row->height)};
    if (!best || key >= *best) {  // the last of equal rows wins
      best = key;
      app.app_name = row->app_name;
    }
    app.process_ids.push_back(row->owner_pid);
  }
  std::sort(app.process_ids.begin(), app.process_ids.end());
  app.process_ids.erase(std::unique(app.process_ids.begin(), app.process_ids.end()), app.process_ids.end());
  return app;
}

bool window_matches_resolved_app(const ObservedWindow& window, const types::ResolvedAppRef& app) {
  if (app.bundle_id && !is_blank(window.owner_bundle_id)) return ascii_equal(window.owner_bundle_id, *app.bundle_id);
  return std::binary_search(app.process_ids.begin(), app.process_ids.end(), window.owner_pid) ||
         ascii_equal(window.app_name, app.app_name);
}

std::vector<types::WindowCandidate> build_window_candidates(const ObservedWindowSnapshot& snapshot,
                                                            const types::ResolvedAppRef& app,
                                                            const DisplayDescriptors& displays) {
  Rows rows = rows_where(snapshot, [&](const ObservedWindow& w) {
    return window_matches_resolved_app(w, app) && w.width >= 160 && w.height >= 120;
  });
  auto key = [](const ObservedWindow* row) {
    return std::tuple{row->layer == 0, !is_blank(row->title), saturating_area(row->width, row->height)};
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const ObservedWindow* a, const ObservedWindow* b) {
    return key(a) > key(b);
  });
  std::vector<types::WindowCandidate> candidates;
  candidates.reserve(rows.size());
  for (std::size_t rank = 0; rank < rows.size(); ++rank) {
    const ObservedWindow& row = *rows[rank];
    types::WindowCandidate candidate;
    candidate.window = row.to_window_ref();
    candidate.strategy = rank == 0 ? "largest-visible-normal-window" : "visible-app-window";
    candidate.native_window_id = std::to_string(row.window_number);
    candidate.rank = rank;
    candidate.area = saturating_area(row.width, row.height);
    candidate.is_primary = rank == 0;
    for (const auto& display : displays) {
      if (!contained(row, display)) continue;
      candidate.display_id = display.id;
      candidate.display_name = display.name;
      candidate.fully_contained = true;
      break;
    }
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

std::vector<types::WindowCandidate> filter_window_candidates(const std::vector<types::WindowCandidate>& candidates,
                                                             const types::WindowSelection& selection) {
  std::vector<types::WindowCandidate> kept;
  for (const auto& candidate : candidates) {
    if (selection.window_ref && *selection.window_ref != candidate.native_window_id &&
        *selection.window_ref != "window_" + std::to_string(candidate.window.window_number)) {
      continue;
    }
    if (selection.native_window_id && *selection.native_window_id != candidate.native_window_id) continue;
    if (selection.title && *selection.title != candidate.window.title) continue;
    kept.push_back(candidate);
  }
  return kept;
}

kiv::base::Result<types::WindowCandidate, std::string> resolve_window_candidate(
    const ObservedWindowSnapshot& snapshot, const types::ResolvedAppRef& app, const DisplayDescriptors& displays,
    const types::WindowSelection& selection) {
  auto candidates = build_window_candidates(snapshot, app, displays);
  if (selection.empty()) {
    for (auto& candidate : candidates) {
      if (candidate.fully_contained) return std::move(candidate);
    }
    return kiv::base::err("could not resolve a fully contained visible window; inspect `window.list`");
  }
  auto matched = filter_window_candidates(candidates, selection);
  if (matched.empty()) {
    return kiv::base::err(
        "no window candidate matched the explicit selector; inspect `window.list` and refresh --window_ref, "
        "--native_window_id, or --title");
  }
  if (matched.size() == 1) return std::move(matched.front());
  const char* field = selection.title ? "title" : selection.window_ref ? "window_ref" : "native_window_id";
  return kiv::base::err(std::string("multiple window candidates matched ") + field +
                        "; inspect `window.list` and provide --window_ref or --native_window_id");
}

}  // namespace kiv::driver_macos::support::selector

namespace kiv::driver_macos {

using kiv::driver_common::DriverError;
using kiv::driver_common::TextMatcher;
using kiv::driver_common::Window;
using kiv::driver_common::WindowSelector;

namespace {

// The frame's area rounded half away from zero, saturating; NaN counts as 0.
std::int64_t frame_area(const Window& window) {
  const double area = window.frame.size.width * window.frame.size.height;
  if (std::isnan(area)) return 0;
  const double rounded = std::round(area);
  if (rounded >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

bool optional_matches(const std::optional<std::string>& value, const TextMatcher& matcher) {
  return value && matches_text(*value, matcher);
}

bool keeps(const Window& window, const WindowSelector& selector) {
  if (!window.is_visible) return false;
  if (const auto& app = selector.app) {
    if (app->frontmost) {
      if (!window.is_main) return false;
    } else {
      if (app->process_id && window.process_id != app->process_id) return false;
      if (app->bundle_id && !optional_matches(window.app_bundle_id, *app->bundle_id)) return false;
      if (app->name && !optional_matches(window.app_name, *app->name)) return false;
    }
  }
  return !selector.title || optional_matches(window.title, *selector.title);
}

}  // namespace

bool matches_text(std::string_view value, const TextMatcher& matcher) {
  if (matcher.mode == TextMatcher::Mode::Exact) return value == matcher.text;
  return value.find(matcher.text) != std::string_view::npos;
}

types::WindowSelection window_selection_from_selector(const WindowSelector& selector) {
  types::WindowSelection selection;
  if (selector.title && selector.title->mode == TextMatcher::Mode::Exact) selection.title = selector.title->text;
  return selection;
}

kiv::base::Result<Window, DriverError> resolve_from_observed_windows(const std::vector<types::ObservedWindow>& windows,
                                                                     const WindowSelector& selector) {
  std::vector<Window> kept;
  for (const auto& row : windows) {
    Window window = window_from_observed(row);
    if (keeps(window, selector)) kept.push_back(std::move(window));
  }
  if (selector.main_visible) {
    if (kept.empty()) return kiv::base::err(session::not_found("main visible window"));
    auto key = [](const Window& w) {
      return std::tuple{w.is_main, w.title && !kiv::driver_common::is_blank(*w.title), frame_area(w)};
    };
    std::stable_sort(kept.begin(), kept.end(), [&](const Window& a, const Window& b) { return key(a) > key(b); });
    return std::move(kept.front());
  }
  if (kept.empty()) return kiv::base::err(session::not_found("window selector"));
  if (kept.size() > 1) {
    return kiv::base::err(
        session::invalid_input("window selector was ambiguous: " + std::to_string(kept.size()) + " windows matched"));
  }
  return std::move(kept.front());
}

}  // namespace kiv::driver_macos
