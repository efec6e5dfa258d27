#pragma once
// The statuses every service of the Runner child answers with: a driver
// error by its kind, the request refusals, and the durations of the driver
// messages (non-negative seconds, nanos within 0..999,999,999).

#include <google/protobuf/duration.pb.h>

#include <string>
#include <string_view>

#include "kiv/base/duration.hpp"
#include "kiv/base/result.hpp"
#include "kiv/driver_common/error.hpp"
#include "kiv/http/rpc.hpp"

namespace kiv::runner {

using kiv::http::rpc::Code;
using kiv::http::rpc::Status;

template <typename T>
using Checked = kiv::base::Result<T, Status>;

// INVALID_ARGUMENT with `message`.
Status invalid(std::string message);

// The code of the error's kind; the message is its display text.
Status driver_status(const kiv::driver_common::DriverError& error);

// "{label} must be a non-negative protobuf Duration" unless the seconds are
// not negative and the nanos lie in 0..999,999,999.
Checked<kiv::base::Duration> duration_from_proto(const google::protobuf::Duration& value, std::string_view label);
// An absent duration is `absent`.
Checked<kiv::base::Duration> optional_duration_from_proto(const google::protobuf::Duration* value,
                                                          std::string_view label,
                                                          kiv::base::Duration absent = kiv::base::Duration::zero());
// The interval of a multiple click: present, well formed and not zero.
Checked<kiv::base::Duration> required_positive_duration(std::string_view name, const google::protobuf::Duration* value);

google::protobuf::Duration duration_to_proto(kiv::base::Duration duration);

// A text that is empty or only white space.
bool blank(std::string_view text);

}  // namespace kiv::runner
