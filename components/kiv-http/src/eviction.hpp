#pragma once
// Which connection a newcomer at a full listener closes to take its place.

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace kiv::http::detail {

// How long a new connection has to send its first request before another
// source's newcomer may take its place.
inline constexpr std::chrono::milliseconds kFirstRequestGrace{1000};

// A source and the wider groups it belongs to, finest first (see
// connection_source.hpp); empty names end the list.
using SourceGroups = std::array<std::string_view, 4>;

// The share of a pool's places each group level holds at most while others
// need them: a source an eighth, its /24 (IPv6 /48) a quarter, its /16
// (IPv6 /32) and a local user half.
inline constexpr std::array<std::size_t, 4> kShareDivisors{8, 4, 2, 2};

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
  SourceGroups groups{};   // groups[0] is the source; none: the source alone
};

struct Newcomer {
  std::string_view source;
  bool known = false;  // its source authenticated lately
  SourceGroups groups{};
};

// The place a newcomer takes among `capacity` places, or none (it is then
// closed itself): a refused connection whatever it does; an authenticated
// one with nothing owed and no call under way; of the others, where the
// route authenticates, those owed answers they take nothing of first, and
// those owed any answer after the quiet ones (where it does not, none owed
// an answer). A connection not authenticated that had no answer yet and is
// inside its first request's grace goes last, and only:
// - when a group of the newcomer holds its share already, from the finest
//   such group (a flood makes room among its own);
// - else from a group over its share, from the newcomer's own source, from
//   a source that did not authenticate lately for one that did, or from a
//   source holding two places more than the newcomer's;
// never one whose source authenticated lately for a newcomer whose source
// did not, unless that source is over its share. Among those: unknown
// sources first, the group most over its share first, then the oldest
// activity.
std::optional<std::size_t> choose_victim(std::span<const PlaceHolder> places, const Newcomer& newcomer,
                                         std::size_t capacity, bool route_authenticates,
                                         std::chrono::steady_clock::time_point now);

}  // namespace kiv::http::detail
