#pragma once
// What an application is on X11. Every component that names applications
// goes through this one rule:
//
//  - the application of a window is the process that owns the window;
//  - its process id comes from X-Resource (the client that created the
//    window), else from the window's _NET_WM_PID, else it is unknown (0);
//  - its name is the class part of WM_CLASS, else the process's
//    /proc/<pid>/comm, else "Unknown";
//  - its bundle identifier is _GTK_APPLICATION_ID, else the class part of
//    WM_CLASS, else "";
//  - identifiers are compared exactly unless a caller says otherwise.

#include <optional>
#include <string>

#include "kiv/platform/workspace.hpp"

namespace kiv::platform::linux_x11 {

// The facts one window offers; absent or empty values count as missing.
struct WindowIdentityFacts {
  std::optional<std::string> wm_class_class;
  std::optional<std::string> gtk_application_id;
  std::optional<std::string> process_command_name;  // /proc/<pid>/comm of the owner
};

AppIdentity application_identity(const WindowIdentityFacts& facts);

}  // namespace kiv::platform::linux_x11
