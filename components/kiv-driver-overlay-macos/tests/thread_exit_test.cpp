// The overlay's state of a calling thread (its cancellation check, its
// controller) registers no destructor with the C library, which ends the
// process when it finds no memory to register one (a thread of an MCP
// server, under a memory limit).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kiv/driver_overlay_macos/render.hpp"
#include "native/overlay_native_extras.hpp"

namespace {
std::atomic<int> g_registered{0};
}  // namespace

// Counts every destructor of a thread_local registered in this process.
extern "C" int __cxa_thread_atexit_impl(void (*destructor)(void*), void* object, void* owner) {
  g_registered.fetch_add(1);
  using Real = int (*)(void (*)(void*), void*, void*);
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "__cxa_thread_atexit_impl"));
  return real(destructor, object, owner);
}

namespace kiv::driver_overlay_macos::native {
namespace {

TEST(OverlayCancellation, AThreadsCheckRegistersNoThreadExitDestructor) {
  int registered = -1;
  std::thread([&] {
    const int before = g_registered.load();
    set_overlay_cancellation(nullptr, [] { return false; });
    set_overlay_cancellation(nullptr, {});
    registered = g_registered.load() - before;
  }).join();
  EXPECT_EQ(registered, 0);
}

// Hiding makes the thread's controller, as drawing does.
TEST(OverlayController, AThreadsControllerRegistersNoThreadExitDestructor) {
  int registered = -1;
  std::thread([&] {
    const int before = g_registered.load();
    (void)kiv::driver_overlay_macos::remove();
    registered = g_registered.load() - before;
  }).join();
  EXPECT_EQ(registered, 0);
}

}  // namespace
}  // namespace kiv::driver_overlay_macos::native
