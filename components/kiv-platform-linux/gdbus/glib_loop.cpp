#include "glib_loop.hpp"

#include <algorithm>
#include <limits>

namespace kiv::platform::linux_x11 {

GlibCallLoop::GlibCallLoop() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }

GlibCallLoop::~GlibCallLoop() {
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

bool GlibCallLoop::run_until(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  while (!done()) {
    auto now = steady_clock::now();
    if (now >= deadline) return false;
    // The timer only wakes the blocking iteration up at the deadline.
    auto left = duration_cast<milliseconds>(deadline - now).count() + 1;
    GSource* timer = g_timeout_source_new(static_cast<guint>(std::min<long long>(left, std::numeric_limits<guint>::max())));
    g_source_set_callback(timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timer, context_);
    g_main_context_iteration(context_, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
  }
  return true;
}

}  // namespace kiv::platform::linux_x11
