#pragma once

// A stream's queue of chunks, first in first out: the first chunk is kept in
// place (a unary call's one chunk costs no allocation), more go to a vector
// read from a moving front and compacted as it drains.

#include <boost/container/small_vector.hpp>
#include <cstddef>
#include <utility>

namespace kiv::http::detail {

template <typename T>
class ChunkQueue {
 public:
  bool empty() const { return head_ == items_.size(); }
  std::size_t size() const { return items_.size() - head_; }
  T& front() { return items_[head_]; }
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    return items_.emplace_back(std::forward<Args>(args)...);
  }
  void push_back(T item) { items_.push_back(std::move(item)); }
  void pop_front() {
    items_[head_] = T();
    if (++head_ == items_.size()) {
      clear();
    } else if (head_ >= kCompactAfter && head_ * 2 >= items_.size()) {
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }
  void clear() {
    items_.clear();
    head_ = 0;
  }
  T* begin() { return items_.data() + head_; }
  T* end() { return items_.data() + items_.size(); }

 private:
  static constexpr std::size_t kCompactAfter = 32;
  boost::container::small_vector<T, 1> items_;
  std::size_t head_ = 0;
};

}  // namespace kiv::http::detail
