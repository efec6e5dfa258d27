#include "keystroke_sequence.hpp"

// xkb.h names a member `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace kiv::platform::linux_x11 {

namespace {

// Sent through the connection's XCB side, which can send requests whose
// replies it reads later; Xlib waits for each reply as it asks.
constexpr xcb_xkb_device_spec_t kUseCoreKeyboard = XCB_XKB_ID_USE_CORE_KBD;

void send_locks(xcb_connection_t* c, const XkbStateRec& state) {
  xcb_xkb_latch_lock_state(c, kUseCoreKeyboard, 0xff, state.locked_mods, 1,
                           static_cast<std::uint8_t>(state.locked_group), 0, 0, 0);
}

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};

}  // namespace

bool KeystrokeSequence::prepare() {
  if (prepared_) return xtest_;
  xcb_connection_t* c = XGetXCBConnection(x_.display());
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xcb_test_id);
  // XKB's requests are refused to a client that has not said it uses XKB:
  // Xlib says so, once.
  int major = XkbMajorVersion, minor = XkbMinorVersion;
  const bool xkb_used = XkbUseExtension(x_.display(), &major, &minor) != 0;
  const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(c, &xcb_xkb_id);
  if (xcb_connection_has_error(c)) {
    x_.mark_lost();  // nothing learnt: a new connection asks again
    return false;
  }
  xtest_ = xtest && xtest->present;
  xkb_ = xkb_used && xkb && xkb->present;
  prepared_ = true;
  return xtest_;
}

std::optional<SequenceAnswer> KeystrokeSequence::send(const XkbStateRec& locks, std::span<const FakeKey> keys) {
  Display* d = x_.display();
  xcb_connection_t* c = XGetXCBConnection(d);
  // What Xlib holds goes out first, in a write of its own.
  XFlush(d);
  xcb_flush(c);
  xcb_grab_server(c);
  std::optional<xcb_xkb_get_state_cookie_t> state_request;
  if (xkb_) {
    state_request = xcb_xkb_get_state(c, kUseCoreKeyboard);
    send_locks(c, locks);
  }
  for (const FakeKey& key : keys) {
    xcb_test_fake_input(c, key.down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, static_cast<std::uint8_t>(key.keycode),
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  const xcb_get_input_focus_cookie_t focus_request = xcb_get_input_focus(c);
  const xcb_query_pointer_cookie_t pointer_request = xcb_query_pointer(c, static_cast<xcb_window_t>(x_.root()));
  xcb_ungrab_server(c);
  xcb_flush(c);

  SequenceAnswer answer;
  if (state_request) {
    xcb_generic_error_t* error = nullptr;
    std::unique_ptr<xcb_xkb_get_state_reply_t, FreeReply> got(xcb_xkb_get_state_reply(c, *state_request, &error));
    std::free(error);
    if (got) {
      XkbStateRec state{};
      state.group = got->group;
      state.locked_group = got->lockedGroup;
      state.base_group = static_cast<unsigned short>(got->baseGroup);
      state.latched_group = static_cast<unsigned short>(got->latchedGroup);
      state.mods = got->mods;
      state.base_mods = got->baseMods;
      state.latched_mods = got->latchedMods;
      state.locked_mods = got->lockedMods;
      answer.state = state;
    }
  }
  xcb_generic_error_t* error = nullptr;
  std::unique_ptr<xcb_get_input_focus_reply_t, FreeReply> focus(xcb_get_input_focus_reply(c, focus_request, &error));
  std::free(error);
  error = nullptr;
  std::unique_ptr<xcb_query_pointer_reply_t, FreeReply> pointer(
      xcb_query_pointer_reply(c, pointer_request, &error));
  std::free(error);
  if (xcb_connection_has_error(c)) x_.mark_lost();  // Xlib does not see its XCB side fail
  if (!focus || !pointer || !x_.alive()) return std::nullopt;
  answer.reach = key_reach(focus->focus, x_.root(), pointer->child);
  answer.focus = focus->focus;
  answer.pointer_child = pointer->child;
  return answer;
}

void KeystrokeSequence::set_locks(const XkbStateRec& state) {
  if (!xkb_) return;
  xcb_connection_t* c = XGetXCBConnection(x_.display());
  XFlush(x_.display());
  send_locks(c, state);
  xcb_flush(c);
}

}  // namespace kiv::platform::linux_x11
