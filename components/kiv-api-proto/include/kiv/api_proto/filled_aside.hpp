#pragma once
// protobuf's Map is left broken when growing its table fails: the bucket
// count is raised before the new table is allocated, and clearing the map
// (as its message's destructor does) then walks past the old table. So a
// map or message that may hold maps is filled aside, on the heap, and moved
// in whole once filled; one that ran out of memory midway is abandoned, its
// memory never given back, rather than destroyed.

#include <google/protobuf/map.h>
#include <google/protobuf/message.h>

#include <memory>
#include <string>

namespace kiv::api_proto {

// Replaces the entries of `map` with `entries` (pairs of strings). A failed
// allocation throws std::bad_alloc and leaves `map` as it was.
template <typename Entries>
void fill_map(google::protobuf::Map<std::string, std::string>& map, const Entries& entries) {
  auto aside = std::make_unique<google::protobuf::Map<std::string, std::string>>();
  try {
    for (const auto& [key, value] : entries) (*aside)[key] = value;
  } catch (...) {
    (void)aside.release();
    throw;
  }
  map.swap(*aside);
}

// Runs `fill` on a new empty message of `message`'s type, then swaps it
// into `message`; returns what `fill` returned. An exception out of `fill`
// leaves `message` as it was.
template <typename Fill>
auto fill_aside(google::protobuf::Message& message, Fill&& fill) {
  std::unique_ptr<google::protobuf::Message> aside(message.New());
  try {
    auto result = fill(*aside);
    message.GetReflection()->Swap(&message, aside.get());
    return result;
  } catch (...) {
    (void)aside.release();
    throw;
  }
}

// A copy of `from`, made aside: a failed allocation throws std::bad_alloc
// and leaves nothing half-built behind.
template <typename M>
M copy_aside(const M& from) {
  M out;
  fill_aside(out, [&](google::protobuf::Message& fresh) {
    static_cast<M&>(fresh).CopyFrom(from);
    return true;
  });
  return out;
}

}  // namespace kiv::api_proto
