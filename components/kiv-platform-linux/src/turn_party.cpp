#include "turn_party.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "keyboard_map.hpp"
#include "kiv/platform/input.hpp"

namespace kiv::platform::linux_x11 {

namespace {

std::string seconds(std::chrono::seconds limit) { return std::to_string(limit.count()) + " s"; }

std::string host_name() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return host;
}

template <typename Number>
bool parse_number(std::string_view text, Number& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::optional<ProcStat> read_proc_stat(unsigned long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return parse_proc_stat(line);
}

}  // namespace

TurnParty this_party(std::string label) {
  TurnParty party;
  party.pid = static_cast<unsigned long>(::getpid());
  if (auto own = read_proc_stat(party.pid)) party.start = own->start;
  party.space = pid_space_name();
  party.host = host_name();
  party.label = std::move(label);
  return party;
}

std::string party_record(const TurnParty& party) {
  std::string label = party.label;
  for (char& c : label)
    if (c == '\n' || c == '\r') c = ' ';
  return "pid=" + std::to_string(party.pid) + "\nstart=" + std::to_string(party.start) + "\nspace=" + party.space +
         "\nhost=" + party.host + "\nlabel=" + label + "\n";
}

std::optional<TurnParty> parse_party(std::string_view record) {
  TurnParty party;
  bool has_pid = false;
  while (!record.empty()) {
    const auto end = record.find('\n');
    const std::string_view line = record.substr(0, end);
    record = end == std::string_view::npos ? std::string_view() : record.substr(end + 1);
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "pid") {
      if (!parse_number(value, party.pid) || party.pid == 0) return std::nullopt;
      has_pid = true;
    } else if (key == "start") {
      if (!parse_number(value, party.start)) return std::nullopt;
    } else if (key == "space") {
      party.space = value;
    } else if (key == "host") {
      party.host = value;
    } else if (key == "label") {
      party.label = value;
    }
  }
  if (!has_pid) return std::nullopt;
  return party;
}

std::string party_text(const TurnParty& party) {
  std::string text = "process " + std::to_string(party.pid);
  if (party.host != host_name()) text += " on host " + party.host;
  if (!party.label.empty()) text += " (" + party.label + ")";
  return text;
}

std::optional<ProcStat> parse_proc_stat(std::string_view line) {
  // "pid (comm) S ppid ...": the name may hold spaces and parentheses, so
  // the fields start after the last ')'.
  const auto close = line.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::istringstream fields{std::string(line.substr(close + 1))};
  ProcStat stat;
  std::string field;
  // Field 3 is the state, field 22 the start time.
  for (int number = 3; number <= 22; ++number) {
    if (!(fields >> field)) return std::nullopt;
    if (number == 3) {
      if (field.size() != 1) return std::nullopt;
      stat.state = field[0];
    }
    if (number == 22 && !parse_number(std::string_view(field), stat.start)) return std::nullopt;
  }
  return stat;
}

PartyState party_state(const TurnParty& party) {
  if (party.space.empty() || party.space != pid_space_name()) return PartyState::unknown;
  auto stat = read_proc_stat(party.pid);
  if (!stat || stat->start != party.start) return PartyState::unknown;
  // T: stopped by a signal (Ctrl-Z, SIGSTOP); t: stopped by a debugger.
  return stat->state == 'T' || stat->state == 't' ? PartyState::stopped : PartyState::running;
}

TurnWatch::Clock::duration TurnWatch::stopped_for(const Seen& seen, Clock::time_point now) {
  if (!seen.window || seen.state != PartyState::stopped) {
    stopped_since_.erase(seen.window);
    return Clock::duration::zero();
  }
  const auto since = stopped_since_.emplace(seen.window, now).first->second;
  return now - since;
}

std::string TurnWatch::who(const Seen& seen) {
  if (seen.party) return party_text(*seen.party);
  char window[32];
  std::snprintf(window, sizeof window, "0x%lx", seen.window);
  return "the X client of window " + std::string(window);
}

TurnWatch::Verdict TurnWatch::look(const Seen& holder, const Seen& ahead, Clock::time_point now) {
  Verdict verdict;
  // Only the two looked at are remembered as stopped.
  for (auto it = stopped_since_.begin(); it != stopped_since_.end();) {
    it = it->first == holder.window || it->first == ahead.window ? std::next(it) : stopped_since_.erase(it);
  }
  if (holder.window != holder_) {
    holder_ = holder.window;
    holder_since_ = now;
  }
  const auto holder_stopped = stopped_for(holder, now);
  const auto ahead_stopped = ahead.window == holder.window ? holder_stopped : stopped_for(ahead, now);
  verdict.revoke_holder = holder.window && holder_stopped >= kStoppedPartyLimit;
  verdict.drop_ahead = ahead.window && ahead.window != holder.window && ahead_stopped >= kStoppedPartyLimit;
  if (holder.window && holder.state != PartyState::stopped && now - holder_since_ >= kHeldTurnLimit) {
    verdict.give_up = std::string(kiv::platform::kKeyboardWaitGivenUp) + " after " + seconds(kHeldTurnLimit) + ": " + who(holder) +
                      " kept its turn all that time";
  }
  if (!noticed_ && now - began_ >= kWaitNoticeAfter) {
    const Seen& in_way = holder.window ? holder : ahead;
    if (in_way.window) {
      noticed_ = true;
      std::string text = "waiting for the keyboard: " + who(in_way) +
                         (holder.window ? " has its turn" : " is ahead in line");
      if (in_way.state == PartyState::stopped) {
        text += " and is stopped; a typist stopped for " + seconds(kStoppedPartyLimit) + " loses its " +
                (holder.window ? "turn" : "place");
      }
      verdict.notice = std::move(text);
    }
  }
  return verdict;
}

}  // namespace kiv::platform::linux_x11
