#pragma once

// A session's streams by id. The nodes of ended streams are kept for the
// next ones, so a connection that has had as many streams at once before
// allocates none for a new one.

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace kiv::http::detail {

template <typename Value>
class StreamMap : public std::map<std::int32_t, Value> {
  using Base = std::map<std::int32_t, Value>;

 public:
  // As `map[id] = value`.
  void put(std::int32_t id, Value value) {
    if (spare_.empty()) {
      (*this)[id] = std::move(value);
      return;
    }
    auto node = std::move(spare_.back());
    spare_.pop_back();
    node.key() = id;
    node.mapped() = std::move(value);
    auto placed = Base::insert(std::move(node));
    if (placed.inserted) return;
    placed.position->second = std::move(placed.node.mapped());
    keep(std::move(placed.node));
  }
  // As `map.erase(id)`: the value goes at once.
  void drop(std::int32_t id) {
    if (auto node = Base::extract(id)) keep(std::move(node));
  }

 private:
  static constexpr std::size_t kSpare = 32;
  void keep(typename Base::node_type node) {
    node.mapped() = Value();
    if (spare_.size() < kSpare) spare_.push_back(std::move(node));
  }
  std::vector<typename Base::node_type> spare_;
};

}  // namespace kiv::http::detail
