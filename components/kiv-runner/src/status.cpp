#include "status.hpp"

#include <limits>

#include "kiv/driver_common/text.hpp"

namespace kiv::runner {

using kiv::base::err;
namespace dc = kiv::driver_common;

Status invalid(std::string message) { return Status::with(Code::invalid_argument, std::move(message)); }

Status driver_status(const dc::DriverError& error) {
  Code code = Code::unavailable;
  switch (error.category()) {
    case dc::DriverErrorCategory::Unsupported: code = Code::unimplemented; break;
    case dc::DriverErrorCategory::NotFound: code = Code::not_found; break;
    case dc::DriverErrorCategory::PermissionDenied: code = Code::permission_denied; break;
    case dc::DriverErrorCategory::InvalidInput: code = Code::invalid_argument; break;
    case dc::DriverErrorCategory::StaleObservation:
    case dc::DriverErrorCategory::RoleMismatch: code = Code::failed_precondition; break;
    case dc::DriverErrorCategory::Backend: code = Code::unavailable; break;
  }
  return Status::with(code, error.to_string());
}

Checked<kiv::base::Duration> duration_from_proto(const google::protobuf::Duration& value, std::string_view label) {
  if (value.seconds() < 0 || value.nanos() < 0 || value.nanos() >= static_cast<int>(kiv::base::Duration::kNanosPerSec))
    return err(invalid(std::string(label) + " must be a non-negative protobuf Duration"));
  return kiv::base::Duration{static_cast<std::uint64_t>(value.seconds()), static_cast<std::uint32_t>(value.nanos())};
}

Checked<kiv::base::Duration> optional_duration_from_proto(const google::protobuf::Duration* value,
                                                          std::string_view label, kiv::base::Duration absent) {
  if (value == nullptr) return absent;
  return duration_from_proto(*value, label);
}

Checked<kiv::base::Duration> required_positive_duration(std::string_view name, const google::protobuf::Duration* value) {
  if (value == nullptr) return err(invalid(std::string(name) + " is required for multiple clicks"));
  auto duration = duration_from_proto(*value, name);
  if (!duration) return duration;
  if (duration->is_zero()) return err(invalid(std::string(name) + " must be positive"));
  return duration;
}

google::protobuf::Duration duration_to_proto(kiv::base::Duration duration) {
  google::protobuf::Duration out;
  constexpr auto kMaxSeconds = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  out.set_seconds(static_cast<std::int64_t>(duration.secs > kMaxSeconds ? kMaxSeconds : duration.secs));
  out.set_nanos(static_cast<std::int32_t>(duration.nanos));
  return out;
}

bool blank(std::string_view text) { return dc::is_blank(text); }

}  // namespace kiv::runner
