#pragma once
// Wall-clock times as protobuf Timestamps.

#include <chrono>

#include <google/protobuf/timestamp.pb.h>

namespace kiv::daemon {

// Whole seconds since the epoch (at most the largest signed 64-bit value)
// and nanoseconds; a time before the epoch is {0, 0}.
google::protobuf::Timestamp timestamp_from_system_time(std::chrono::system_clock::time_point time);

}  // namespace kiv::daemon
