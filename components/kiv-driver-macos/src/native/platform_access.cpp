#include "kiv/driver_macos/native/platform_access.hpp"

#include <mutex>

namespace kiv::driver_macos::native {
namespace {

struct Installed {
  std::mutex mutex;
  PlatformFactory factory;
  std::shared_ptr<kiv::platform::Platform> platform;

  // At exit the platform is torn down here (borrowed keycodes go back, a
  // caught signal is raised again), unless a call that outlived its limit
  // still holds it on a thread of its own: that thread must not become the
  // one that tears it down while the X libraries unload, so it stays.
  ~Installed() {
    if (platform.use_count() > 1) (void)new std::shared_ptr<kiv::platform::Platform>(std::move(platform));
  }
};

Installed& installed() {
  static Installed state;
  return state;
}

}  // namespace

void install_platform_factory(PlatformFactory factory) {
  auto& state = installed();
  std::lock_guard lock(state.mutex);
  state.factory = std::move(factory);
  state.platform.reset();
}

void install_platform(std::shared_ptr<kiv::platform::Platform> platform) {
  auto& state = installed();
  std::lock_guard lock(state.mutex);
  state.factory = nullptr;
  state.platform = std::move(platform);
}

std::shared_ptr<kiv::platform::Platform> current_platform() {
  auto& state = installed();
  std::lock_guard lock(state.mutex);
  if (!state.platform && state.factory) state.platform = state.factory();
  return state.platform;
}

void prepare_platform() {
  if (auto platform = current_platform()) platform->prepare();
}

}  // namespace kiv::driver_macos::native
