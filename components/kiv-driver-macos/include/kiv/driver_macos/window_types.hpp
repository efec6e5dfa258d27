#pragma once
// The session's records for listed windows and for resolving a selector to
// one of them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv::driver_macos::types {

struct WindowRef;

// One row of a native window listing, as the native side gave it.
struct ObservedWindow {
  std::string app_name;
  std::string owner_bundle_id;  // empty when the application has none
  std::string title;            // empty when the window has none
  std::int64_t window_number = 0;
  std::int64_t owner_pid = 0;
  std::int64_t layer = 0;  // 0 is the layer of ordinary application windows
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;

  WindowRef to_window_ref() const;
  friend bool operator==(const ObservedWindow&, const ObservedWindow&) = default;
};

// One listing: its header texts and its rows, front to back.
struct ObservedWindowSnapshot {
  std::string observed_at;
  std::string frontmost_app_name;
  std::string frontmost_app_bundle_id;
  std::string frontmost_window_title;
  std::vector<ObservedWindow> windows;
  friend bool operator==(const ObservedWindowSnapshot&, const ObservedWindowSnapshot&) = default;
};

// A native window reference: a full copy of one listed row.
struct WindowRef {
  std::string owner_bundle_id;
  std::string app_name;
  std::string title;
  std::int64_t window_number = 0;
  std::int64_t owner_pid = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t layer = 0;
  friend bool operator==(const WindowRef&, const WindowRef&) = default;
};

// One application selector text, trimmed and classified: exactly one of
// `bundle_id` and `app_name` is present, equal to `text`.
struct AppSelector {
  std::string text;
  std::optional<std::string> bundle_id;
  std::optional<std::string> app_name;
  friend bool operator==(const AppSelector&, const AppSelector&) = default;
};

// The application an AppSelector resolved to.
struct ResolvedAppRef {
  AppSelector selector;
  std::string app_name;
  std::optional<std::string> bundle_id;
  std::vector<std::int64_t> process_ids;  // ascending, no duplicates
  // "bundle-id-exact", "frontmost-bundle-fallback", "app-name-exact" or
  // "app-name-heuristic"
  std::string resolution;
  friend bool operator==(const ResolvedAppRef&, const ResolvedAppRef&) = default;
};

// One ranked window of a resolved application.
struct WindowCandidate {
  WindowRef window;
  // "largest-visible-normal-window" for rank 0, else "visible-app-window"
  std::string strategy;
  std::string native_window_id;  // window_number in decimal
  std::optional<std::string> display_id;
  std::optional<std::string> display_name;
  std::uint64_t rank = 0;
  std::int64_t area = 0;  // width * height, saturating
  bool is_primary = false;
  bool fully_contained = false;
  friend bool operator==(const WindowCandidate&, const WindowCandidate&) = default;
};

// An explicit choice among candidates; every present field must hold.
struct WindowSelection {
  std::optional<std::string> window_ref;
  std::optional<std::string> native_window_id;
  std::optional<std::string> title;
  bool empty() const { return !window_ref && !native_window_id && !title; }
  friend bool operator==(const WindowSelection&, const WindowSelection&) = default;
};

}  // namespace kiv::driver_macos::types

namespace kiv::driver_macos::capture::types {

// A display as the window candidate builder sees it.
struct DisplayDescriptor {
  std::string id;
  std::string name;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const DisplayDescriptor&, const DisplayDescriptor&) = default;
};

}  // namespace kiv::driver_macos::capture::types
