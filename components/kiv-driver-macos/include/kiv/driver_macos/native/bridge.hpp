#pragma once
// The driver's native bridge, generated from src/native/binding.bridge: the
// records in kiv::driver_macos::native, the C ABI (kiv_driver_macos_<fn>),
// and the wrappers in kiv::driver_macos::bridge that the session calls.

#include "kiv_driver_macos/kiv_driver_macos.h"  // IWYU pragma: export
