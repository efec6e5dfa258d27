#pragma once
// The desktop services the native layer is written against.

#include "kiv/platform/approval.hpp"
#include "kiv/platform/accessibility.hpp"
#include "kiv/platform/capture.hpp"
#include "kiv/platform/click_watch.hpp"
#include "kiv/platform/input.hpp"
#include "kiv/platform/media.hpp"
#include "kiv/platform/pasteboard.hpp"
#include "kiv/platform/permissions.hpp"
#include "kiv/platform/text_recognition.hpp"
#include "kiv/platform/window_server.hpp"
#include "kiv/platform/workspace.hpp"

namespace kiv::platform {

class Platform {
 public:
  virtual ~Platform() = default;
  // Starts reaching the desktop in the background, for a caller that will
  // need it soon: the first call then finds the way made or under way.
  virtual void prepare() {}
  virtual WindowServer& window_server() = 0;
  virtual Workspace& workspace() = 0;
  virtual InputEvents& input() = 0;
  virtual ScreenCapture& capture() = 0;
  virtual Pasteboard& pasteboard() = 0;
  virtual Permissions& permissions() = 0;
  virtual Accessibility& accessibility() = 0;
  virtual Approval& approval() = 0;
  virtual ClickWatch& click_watch() = 0;
  virtual TextRecognition& text_recognition() = 0;
  virtual MediaPlayers& media() = 0;
};

}  // namespace kiv::platform
