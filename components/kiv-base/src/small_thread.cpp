#include "kiv/base/small_thread.hpp"

namespace kiv::base {

bool SmallThread::create(void* (*run)(void*), void* body) {
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  bool made = ::pthread_attr_setstacksize(&attributes, kStackBytes) == 0 &&
              ::pthread_create(&id_, &attributes, run, body) == 0;
  ::pthread_attr_destroy(&attributes);
  running_ = made;
  return made;
}

}  // namespace kiv::base
