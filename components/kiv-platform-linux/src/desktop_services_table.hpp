#pragma once
// What the desktop-services module hands out: factories for the services
// that need large libraries (accessibility, approval and teach-click), so
// that only calls which use them pay for loading those. Text recognition is
// a module of its own (kiv/text_recognition/module_table.hpp).
// Only abstract services, standard values and `Result`s cross between the
// module and the program, never an exception.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "atspi_accessibility.hpp"
#include "kiv/platform/approval.hpp"
#include "kiv/platform/click_watch.hpp"
#include "kiv/platform/error.hpp"

namespace kiv::platform::linux_x11 {

// Changes whenever the table or anything it passes changes shape.
inline constexpr std::uint32_t kDesktopServicesVersion = 3;

struct DesktopServicesTable {
  std::uint32_t version = kDesktopServicesVersion;
  std::unique_ptr<Accessibility> (*make_accessibility)(AtspiDesktop desktop) = nullptr;
  // The notice that shows the reason opens its own connection to `display_name`
  // ($DISPLAY when none), waiting at most `notice_connect_timeout`.
  std::unique_ptr<Approval> (*make_approval)(std::optional<std::string> display_name,
                                             std::chrono::milliseconds notice_connect_timeout) = nullptr;
  std::unique_ptr<ClickWatch> (*make_click_watch)(std::optional<std::string> display_name,
                                                  std::chrono::milliseconds connect_timeout) = nullptr;
};

// The module's one exported function: the table when the caller expects
// `version`, else null.
inline constexpr const char* kDesktopServicesEntry = "kiv_desktop_services";
using DesktopServicesEntry = const DesktopServicesTable* (*)(std::uint32_t version);

// Where a program finds its table; fails `unavailable` with why.
using DesktopServicesSource = Result<const DesktopServicesTable*> (*)();

}  // namespace kiv::platform::linux_x11
