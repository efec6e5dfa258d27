#pragma once
// One character's keys under a server grab that the same write ends.
//
// A grab held across a round trip freezes every other client for as long
// as this process takes to read the reply: stopped there (Ctrl-Z, SIGSTOP),
// it would leave the whole display frozen until continued. So the grab,
// the keys and the ungrab go to the server in one write, and nothing is
// decided under the grab: the keys go out with the locked group and
// modifiers the layout was read under (set just before them, set back just
// after, no change when nobody moved them), and the replies tell the state,
// the focus and the pointer the keys met, and that the server has handled
// them.

#include <optional>
#include <span>

#include "key_reach.hpp"
#include "x11.hpp"
#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

struct FakeKey {
  unsigned int keycode = 0;
  bool down = false;
};

// What the keys of one sequence met.
struct SequenceAnswer {
  std::optional<XkbStateRec> state;  // before the keys, when the server has XKB
  KeyReach reach = KeyReach::window;  // where the keys went
  unsigned long focus = 0;            // the focus they met
  unsigned long pointer_child = 0;    // the root's child under the pointer (None for none)
};

class KeystrokeSequence {
 public:
  explicit KeystrokeSequence(XConnection& x) : x_(x) {}

  // Learns which extensions the sequence uses (a round trip each, once),
  // so that nothing waits for the server while the grab is being written.
  // False without XTEST.
  bool prepare();
  // Sends grab, state query, locks as in `locks`, `keys`, locks as in
  // `locks` again, focus and pointer queries and ungrab in one write, then waits for the
  // answers; none when the connection broke meanwhile (marked lost).
  std::optional<SequenceAnswer> send(const XkbStateRec& locks, std::span<const FakeKey> keys);
  // Puts the locked group and modifiers of `state` back (one request, sent now).
  void set_locks(const XkbStateRec& state);

 private:
  XConnection& x_;
  bool prepared_ = false;
  bool xtest_ = false;
  bool xkb_ = false;
};

}  // namespace kiv::platform::linux_x11
