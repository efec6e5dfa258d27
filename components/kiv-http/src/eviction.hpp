#pragma once
// Which connection a newcomer at a full listener closes to take its place.

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace kiv::http::detail {

// How long a new connection has to send its first request before another
// source's newcomer may take its place.
inline constexpr std::chrono::milliseconds kFirstRequestGrace{1000};

// One open connection of the newcomer's kind, as the host sees it now.
struct PlaceHolder {
  std::string_view source;
  std::chrono::steady_clock::time_point opened;
  std::chrono::steady_clock::time_point last_active;
  bool trusted = false;    // its caller is authenticated
  bool refused = false;    // its peer was refused
  bool held = false;       // a layer above holds it for a call
  bool busy = false;       // a call is under way on it
  bool owing = false;      // this side owes its peer an answer
  bool stalled = false;    // the peer takes none of what it is owed
  bool answered = false;   // an answer went out on it
  bool known = false;      // its source authenticated lately
};

struct Newcomer {
  std::string_view source;
  bool known = false;  // its source authenticated lately
};

// The place a newcomer takes, or none (it is then closed itself): a refused
// connection whatever it does; an authenticated one with nothing owed and
// no call under way; of the others, where the route authenticates, those
// owed answers they take nothing of first, and those owed any answer after
// the quiet ones (where it does not, none owed an answer). A connection
// not authenticated that had no answer yet and is inside its first
// request's grace (unless it is owed an answer it takes nothing of) goes
// only for a newcomer of its own source, or of a source that authenticated
// lately when its own did not, and after all others. Oldest activity first
// within each of these.
std::optional<std::size_t> choose_victim(std::span<const PlaceHolder> places, const Newcomer& newcomer,
                                         bool route_authenticates, std::chrono::steady_clock::time_point now);

}  // namespace kiv::http::detail
