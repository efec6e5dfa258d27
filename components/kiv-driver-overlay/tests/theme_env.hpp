#pragma once
// Sets or unsets KIV_OVERLAY_THEME for one test and restores it after.

#include <cstdlib>
#include <optional>
#include <string>

namespace kiv::driver_overlay {

class ScopedThemeVariable {
 public:
  explicit ScopedThemeVariable(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("KIV_OVERLAY_THEME")) saved_ = old;
    if (value) {
      ::setenv("KIV_OVERLAY_THEME", value->c_str(), 1);
    } else {
      ::unsetenv("KIV_OVERLAY_THEME");
    }
  }
  ~ScopedThemeVariable() {
    if (saved_) {
      ::setenv("KIV_OVERLAY_THEME", saved_->c_str(), 1);
    } else {
      ::unsetenv("KIV_OVERLAY_THEME");
    }
  }
  ScopedThemeVariable(const ScopedThemeVariable&) = delete;
  ScopedThemeVariable& operator=(const ScopedThemeVariable&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace kiv::driver_overlay
