#pragma once
// Where the native layer gets its desktop. The executable installs a factory
// at start-up; the first native call that needs the desktop makes the
// platform, so commands that never touch the desktop never connect to it.

#include <functional>
#include <memory>

#include "kiv/platform/platform.hpp"

namespace kiv::driver_macos::native {

using PlatformFactory = std::function<std::unique_ptr<kiv::platform::Platform>()>;

void install_platform_factory(PlatformFactory factory);

// Uses `platform` from now on (tests install a fake this way).
void install_platform(std::shared_ptr<kiv::platform::Platform> platform);

// The process's platform, made on first use; null when nothing was installed.
std::shared_ptr<kiv::platform::Platform> current_platform();

// For a caller about to use the desktop: the platform starts reaching it
// in the background (`Platform::prepare`).
void prepare_platform();

// For a caller about to read text on the desktop: the platform's recogniser
// starts loading what a reading in the default languages needs
// (`TextRecognition::prepare`).
void prepare_text_recognition();

}  // namespace kiv::driver_macos::native
