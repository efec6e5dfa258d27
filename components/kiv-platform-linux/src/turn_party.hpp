#pragma once
// Who holds the display's keyboard turn, or waits for it: the record each
// typist puts on its window (its process, where that process id means
// something, and the call it types for), whether that process is stopped,
// and what a waiter makes of what it sees over time.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::platform::linux_x11 {

// The window property (UTF8_STRING) that holds a typist's record.
inline constexpr const char* kKeyboardPartyProperty = "_KIV_KEYBOARD_PARTY";

struct TurnParty {
  unsigned long pid = 0;
  unsigned long long start = 0;  // the process's start, in clock ticks after boot
  std::string space;             // pid_space_name() of the process
  std::string host;
  std::string label;             // the call, "kiv invoke input.typeText"
  friend bool operator==(const TurnParty&, const TurnParty&) = default;
};

// This process, typing for `label`.
TurnParty this_party(std::string label);
// Lines of "key=value"; a label's line breaks become spaces.
std::string party_record(const TurnParty& party);
std::optional<TurnParty> parse_party(std::string_view record);
// "process 4242 (kiv invoke input.typeText)", with " on host h" for another host.
std::string party_text(const TurnParty& party);

struct ProcStat {
  char state = '?';
  unsigned long long start = 0;
};
// The state letter and start time of a /proc/<pid>/stat line.
std::optional<ProcStat> parse_proc_stat(std::string_view line);

enum class PartyState { unknown, running, stopped };
// Read from /proc when `party` is a process of this pid space that still
// runs since its recorded start; unknown otherwise (another host or
// container, a process gone, /proc hidden).
PartyState party_state(const TurnParty& party);

// A party seen stopped this long loses its place: the turn it holds or its
// place ahead in the line.
inline constexpr std::chrono::seconds kStoppedPartyLimit{10};
// A waiter gives up once one holder has kept the turn this long while it
// waited (a holder that runs, or one whose state cannot be read).
inline constexpr std::chrono::seconds kHeldTurnLimit{60};
// A waiter says who is in its way once it has waited this long.
inline constexpr std::chrono::seconds kWaitNoticeAfter{2};

// What one waiter makes of its looks at the holder and at the waiter just
// ahead of it, over the time it waits.
class TurnWatch {
 public:
  using Clock = std::chrono::steady_clock;
  struct Seen {
    unsigned long window = 0;  // none: nobody there
    std::optional<TurnParty> party;
    PartyState state = PartyState::unknown;
  };
  struct Verdict {
    bool revoke_holder = false;  // the holder was stopped too long: its turn goes on
    bool drop_ahead = false;     // the waiter ahead was stopped too long: out of the line
    std::optional<std::string> notice;
    std::optional<std::string> give_up;  // the failure's text
  };

  explicit TurnWatch(Clock::time_point began) : began_(began) {}
  Verdict look(const Seen& holder, const Seen& ahead, Clock::time_point now);
  // The party as texts name it.
  static std::string who(const Seen& seen);

 private:
  // How long `seen` has been stopped as far as this waiter saw; zero when running.
  Clock::duration stopped_for(const Seen& seen, Clock::time_point now);

  Clock::time_point began_;
  bool noticed_ = false;
  unsigned long holder_ = 0;
  Clock::time_point holder_since_{};
  std::map<unsigned long, Clock::time_point> stopped_since_;
};

}  // namespace kiv::platform::linux_x11
