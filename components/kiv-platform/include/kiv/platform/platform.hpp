#pragma once
// The desktop services the native layer is written against.

#include "kiv/platform/capture.hpp"
#include "kiv/platform/input.hpp"
#include "kiv/platform/pasteboard.hpp"
#include "kiv/platform/permissions.hpp"
#include "kiv/platform/window_server.hpp"
#include "kiv/platform/workspace.hpp"

namespace kiv::platform {

class Platform {
 public:
  virtual ~Platform() = default;
  virtual WindowServer& window_server() = 0;
  virtual Workspace& workspace() = 0;
  virtual InputEvents& input() = 0;
  virtual ScreenCapture& capture() = 0;
  virtual Pasteboard& pasteboard() = 0;
  virtual Permissions& permissions() = 0;
};

}  // namespace kiv::platform
