#include "kiv/cli_invoke/handlers.hpp"

#include "kiv/cli_invoke/commands/app.hpp"
#include "kiv/cli_invoke/commands/display.hpp"
#include "kiv/cli_invoke/commands/input.hpp"
#include "kiv/cli_invoke/commands/keyboard.hpp"
#include "kiv/cli_invoke/commands/scan.hpp"
#include "kiv/cli_invoke/commands/media_control.hpp"
#include "kiv/cli_invoke/commands/overlay.hpp"
#include "kiv/cli_invoke/commands/screen.hpp"
#include "kiv/cli_invoke/commands/window.hpp"

namespace kiv::cli_invoke {

InvokeTask unavailable_handler(InvokeCommandInput input) {
  return InvokeTask::ready(kiv::base::err(
      InvokeFailure::make(FailureCode::Unsupported, input.command_id + " is not available yet in this build")));
}

InvokeHandler handler_for(std::string_view id) {
  if (id == "display.list") return commands::display::list_displays;
  if (id == "display.capture") return commands::display::capture_display;
  if (id == "screen.captureRegion") return commands::screen::capture_region;
  if (id == "screen.findText") return commands::screen::find_screen_text;
  if (id == "screen.waitForText") return commands::screen::wait_for_screen_text;
  if (id == "window.list") return commands::window::list_windows;
  if (id == "window.capture") return commands::window::capture_window;
  if (id == "input.moveMouse") return commands::input::move_mouse;
  if (id == "input.clickPoint") return commands::input::click_point;
  if (id == "input.key") return commands::keyboard::press_key;
  if (id == "input.keys") return commands::keyboard::press_keys;
  if (id == "input.typeText") return commands::keyboard::type_text;
  if (id == "input.pasteText") return commands::keyboard::paste_text;
  if (id == "input.keyboard") return commands::keyboard::input_keyboard;
  if (id == "input.focusText") return commands::keyboard::focus_text;
  if (id == "input.axFocusText") return commands::keyboard::ax_focus_text;
  if (id == "scan.frame") return commands::scan::frame;
  if (id == "scan.coverage") return commands::scan::coverage;
  if (id == "app.probePermissions") return commands::app::probe_permissions;
  if (id == "app.activate") return commands::app::activate;
  if (id == "mediaControl.nowPlaying") return commands::media_control::now_playing;
  if (id == "mediaControl.play") return commands::media_control::play;
  if (id == "mediaControl.pause") return commands::media_control::pause;
  if (id == "mediaControl.togglePlayPause") return commands::media_control::toggle_play_pause;
  if (id == "mediaControl.next") return commands::media_control::next;
  if (id == "mediaControl.previous") return commands::media_control::previous;
  if (id == "screen.clickText") return commands::screen::click_screen_text;
  if (id == "window.clickText") return commands::window::click_window_text;
  if (id == "window.findText") return commands::window::find_window_text;
  if (id == "window.waitForText") return commands::window::wait_for_window_text;
  if (id == "overlay.outline") return commands::overlay::show_outline_handler;
  if (id == "overlay.cursor") return commands::overlay::show_cursor_handler;
  if (id == "overlay.status") return commands::overlay::show_status_handler;
  if (id == "overlay.captureFrame") return commands::overlay::show_capture_frame_handler;
  if (id == "overlay.clickTarget") return commands::overlay::show_click_target_handler;
  return unavailable_handler;
}

}  // namespace kiv::cli_invoke
