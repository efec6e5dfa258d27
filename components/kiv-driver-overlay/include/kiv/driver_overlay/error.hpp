#pragma once
// The failure of the overlay entry points.

#include <string>

namespace kiv::driver_overlay {

struct OverlayError {
  enum class Kind { InvalidTheme, Unavailable, BackendFailed };
  Kind kind;
  std::string message;

  static OverlayError invalid_theme(std::string message) { return {Kind::InvalidTheme, std::move(message)}; }
  static OverlayError unavailable(std::string message) { return {Kind::Unavailable, std::move(message)}; }
  static OverlayError backend_failed(std::string message) { return {Kind::BackendFailed, std::move(message)}; }

  // "invalid overlay theme: {}", "overlay unavailable: {}" or
  // "overlay backend failed: {}".
  std::string to_string() const;
  friend bool operator==(const OverlayError&, const OverlayError&) = default;
};

}  // namespace kiv::driver_overlay
