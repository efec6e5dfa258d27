#include "keystroke_sequence.hpp"

#include <sys/uio.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace kiv::platform::linux_x11 {

namespace {

// Sent through the connection's XCB side, which can send requests whose
// replies it reads later; Xlib waits for each reply as it asks.
xcb_extension_t xkb_extension = {"XKEYBOARD", 0};
xcb_extension_t xtest_extension = {"XTEST", 0};

constexpr std::uint8_t kXkbGetState = 4;
constexpr std::uint8_t kXkbLatchLockState = 5;
constexpr std::uint8_t kXTestFakeInput = 2;
constexpr std::uint16_t kUseCoreKeyboard = 0x0100;
constexpr std::uint8_t kKeyPress = 2;
constexpr std::uint8_t kKeyRelease = 3;

struct XkbGetStateRequest {
  std::uint8_t major_opcode = 0;
  std::uint8_t minor_opcode = 0;
  std::uint16_t length = 0;
  std::uint16_t device_spec = kUseCoreKeyboard;
  std::uint16_t pad = 0;
};
static_assert(sizeof(XkbGetStateRequest) == 8);

struct XkbGetStateReply {
  std::uint8_t response_type;
  std::uint8_t device_id;
  std::uint16_t sequence;
  std::uint32_t length;
  std::uint8_t mods;
  std::uint8_t base_mods;
  std::uint8_t latched_mods;
  std::uint8_t locked_mods;
  std::uint8_t group;
  std::uint8_t locked_group;
  std::int16_t base_group;
  std::int16_t latched_group;
  std::uint8_t compat_state;
  std::uint8_t grab_mods;
  std::uint8_t compat_grab_mods;
  std::uint8_t lookup_mods;
  std::uint8_t compat_lookup_mods;
  std::uint8_t pad1;
  std::uint16_t pointer_buttons;
  std::uint16_t pad2;
  std::uint32_t pad3;
};
static_assert(sizeof(XkbGetStateReply) == 32);

struct XkbLatchLockStateRequest {
  std::uint8_t major_opcode = 0;
  std::uint8_t minor_opcode = 0;
  std::uint16_t length = 0;
  std::uint16_t device_spec = kUseCoreKeyboard;
  std::uint8_t affect_mod_locks = 0;
  std::uint8_t mod_locks = 0;
  std::uint8_t lock_group = 0;
  std::uint8_t group_lock = 0;
  std::uint8_t affect_mod_latches = 0;
  std::uint8_t mod_latches = 0;
  std::uint8_t pad = 0;
  std::uint8_t latch_group = 0;
  std::int16_t group_latch = 0;
};
static_assert(sizeof(XkbLatchLockStateRequest) == 16);

struct XTestFakeInputRequest {
  std::uint8_t major_opcode = 0;
  std::uint8_t minor_opcode = 0;
  std::uint16_t length = 0;
  std::uint8_t type = 0;
  std::uint8_t detail = 0;
  std::uint16_t pad0 = 0;
  std::uint32_t time = 0;  // no delay
  std::uint32_t root = 0;
  std::uint32_t pad1 = 0;
  std::uint32_t pad2 = 0;
  std::int16_t root_x = 0;
  std::int16_t root_y = 0;
  std::uint32_t pad3 = 0;
  std::uint16_t pad4 = 0;
  std::uint8_t pad5 = 0;
  std::uint8_t device_id = 0;
};
static_assert(sizeof(XTestFakeInputRequest) == 36);

template <typename Request>
unsigned int send_request(xcb_connection_t* c, xcb_extension_t* extension, std::uint8_t minor, Request& request,
                          bool has_reply) {
  const xcb_protocol_request_t kind = {2, extension, minor, static_cast<std::uint8_t>(has_reply ? 0 : 1)};
  iovec parts[4] = {};
  parts[2].iov_base = &request;
  parts[2].iov_len = sizeof request;
  return xcb_send_request(c, has_reply ? XCB_REQUEST_CHECKED : 0, parts + 2, &kind);
}

void send_locks(xcb_connection_t* c, const XkbStateRec& state) {
  XkbLatchLockStateRequest locks;
  locks.affect_mod_locks = 0xff;
  locks.mod_locks = state.locked_mods;
  locks.lock_group = 1;
  locks.group_lock = static_cast<std::uint8_t>(state.locked_group);
  send_request(c, &xkb_extension, kXkbLatchLockState, locks, false);
}

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};

}  // namespace

bool KeystrokeSequence::prepare() {
  if (prepared_) return xtest_;
  xcb_connection_t* c = XGetXCBConnection(x_.display());
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xtest_extension);
  // XKB's requests are refused to a client that has not said it uses XKB:
  // Xlib says so, once.
  int major = XkbMajorVersion, minor = XkbMinorVersion;
  const bool xkb_used = XkbUseExtension(x_.display(), &major, &minor) != 0;
  const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(c, &xkb_extension);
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
  unsigned int state_request = 0;
  if (xkb_) {
    XkbGetStateRequest ask;
    state_request = send_request(c, &xkb_extension, kXkbGetState, ask, true);
    send_locks(c, locks);
  }
  for (const FakeKey& key : keys) {
    XTestFakeInputRequest fake;
    fake.type = key.down ? kKeyPress : kKeyRelease;
    fake.detail = static_cast<std::uint8_t>(key.keycode);
    send_request(c, &xtest_extension, kXTestFakeInput, fake, false);
  }
  const xcb_get_input_focus_cookie_t focus_request = xcb_get_input_focus(c);
  xcb_ungrab_server(c);
  xcb_flush(c);

  SequenceAnswer answer;
  if (state_request != 0) {
    xcb_generic_error_t* error = nullptr;
    std::unique_ptr<void, FreeReply> reply(xcb_wait_for_reply(c, state_request, &error));
    std::free(error);
    if (reply) {
      const auto* got = static_cast<const XkbGetStateReply*>(reply.get());
      XkbStateRec state{};
      state.group = got->group;
      state.locked_group = got->locked_group;
      state.base_group = static_cast<unsigned short>(got->base_group);
      state.latched_group = static_cast<unsigned short>(got->latched_group);
      state.mods = got->mods;
      state.base_mods = got->base_mods;
      state.latched_mods = got->latched_mods;
      state.locked_mods = got->locked_mods;
      answer.state = state;
    }
  }
  xcb_generic_error_t* error = nullptr;
  std::unique_ptr<xcb_get_input_focus_reply_t, FreeReply> focus(xcb_get_input_focus_reply(c, focus_request, &error));
  std::free(error);
  if (xcb_connection_has_error(c)) x_.mark_lost();  // Xlib does not see its XCB side fail
  if (!focus || !x_.alive()) return std::nullopt;
  answer.focused = focus->focus != XCB_NONE;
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
