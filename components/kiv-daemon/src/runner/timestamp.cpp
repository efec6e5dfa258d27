#include "runner/timestamp.hpp"

namespace kiv::daemon {

google::protobuf::Timestamp timestamp_from_system_time(std::chrono::system_clock::time_point time) {
  google::protobuf::Timestamp stamp;
  auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  if (since <= 0) return stamp;
  stamp.set_seconds(since / 1'000'000'000);
  stamp.set_nanos(static_cast<std::int32_t>(since % 1'000'000'000));
  return stamp;
}

}  // namespace kiv::daemon
