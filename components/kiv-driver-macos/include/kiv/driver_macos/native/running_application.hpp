#pragma once
// What running_application_pid answers besides a process id.

#include <cstdint>

namespace kiv::driver_macos::native {

inline constexpr std::int64_t kNoRunningApplication = 0;
inline constexpr std::int64_t kSeveralRunningApplications = -1;
// None known, and the desktop's listing did not answer in time.
inline constexpr std::int64_t kApplicationsUnanswered = -2;
// None known, and the desktop could not be reached to list them.
inline constexpr std::int64_t kApplicationsUnreachable = -3;

}  // namespace kiv::driver_macos::native
