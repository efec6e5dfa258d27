#pragma once
// A value or an error, the way every component returns failures.

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kiv::base {

template <typename E>
struct Err {
  E error;
};

template <typename E>
Err<std::decay_t<E>> err(E&& error) {
  return Err<std::decay_t<E>>{std::forward<E>(error)};
}
inline Err<std::string> err(const char* message) { return Err<std::string>{message}; }

struct Ok {};

template <typename T, typename E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <typename U>
    requires std::is_constructible_v<E, U&&>
  Result(Err<U> e) : state_(std::in_place_index<1>, E(std::move(e.error))) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & { assert(!ok()); return std::get<1>(state_); }
  const E& error() const& { assert(!ok()); return std::get<1>(state_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

// Success without a value.
template <typename E = std::string>
using Status = Result<Ok, E>;

}  // namespace kiv::base
