#include "kiv/daemon/control.hpp"

namespace kiv::daemon {

std::optional<CallerId> CallerId::from_text(std::string_view text) {
  if (text == kLocalOwner || text.starts_with(kPairedDevicePrefix)) return CallerId(std::string(text));
  return std::nullopt;
}

}  // namespace kiv::daemon
