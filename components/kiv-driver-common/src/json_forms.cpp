#include "kiv/driver_common/json_forms.hpp"

namespace kiv::driver_common {

kiv::base::Json duration_json(kiv::base::Duration duration) {
  kiv::base::Json out = kiv::base::Json::object();
  out["secs"] = duration.secs;
  out["nanos"] = duration.nanos;
  return out;
}

}  // namespace kiv::driver_common
