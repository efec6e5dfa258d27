#pragma once
// A value of each thread's own, made on the thread's first use and deleted
// when the thread ends. Unlike a thread_local object with a destructor,
// making it registers nothing with the C++ runtime, which registers under
// the dynamic loader's lock: a thread would otherwise wait, at its first
// record, for a module another thread is loading.

#include <pthread.h>

#include <new>

namespace kiv::tracing::detail {

// Set on a thread once its value is gone; its later uses get none.
template <typename T>
inline thread_local bool thread_state_ended = false;

// This thread's value, else null once it ended (or without a key to hold it).
template <typename T>
T* thread_state() {
  if (thread_state_ended<T>) return nullptr;
  struct Key {
    pthread_key_t key{};
    bool made = false;
    Key() {
      made = pthread_key_create(&key, [](void* state) {
               thread_state_ended<T> = true;
               delete static_cast<T*>(state);
             }) == 0;
    }
  };
  static const Key key;
  if (!key.made) return nullptr;
  if (auto* state = static_cast<T*>(pthread_getspecific(key.key))) return state;
  auto* state = new (std::nothrow) T();
  if (!state) return nullptr;
  if (pthread_setspecific(key.key, state) != 0) {
    delete state;
    return nullptr;
  }
  return state;
}

}  // namespace kiv::tracing::detail
