#pragma once
// The listing a scripted window backend answers when the desktop holds one
// window.

#include <cstdint>
#include <string>

#include "kiv/driver_macos/native/bridge.hpp"

namespace kiv::cli_invoke::commands::testing {

struct ListedWindow {
  std::string app;  // the application name and bundle identifier
  std::int64_t pid = 0;
  std::int64_t number = 0;
  std::string title;
  std::int64_t x = 0, y = 0, width = 0, height = 0;
};

inline kiv::driver_macos::native::NativeWindowListResponse listing_of(const ListedWindow& window) {
  kiv::driver_macos::native::NativeWindowListResponse listing;
  listing.app_names = {window.app};
  listing.owner_pids = {window.pid};
  listing.owner_bundle_ids = {window.app};
  listing.window_numbers = {window.number};
  listing.layers = {0};
  listing.titles = {window.title};
  listing.x_values = {window.x};
  listing.y_values = {window.y};
  listing.width_values = {window.width};
  listing.height_values = {window.height};
  return listing;
}

}  // namespace kiv::cli_invoke::commands::testing
