#include "kiv/driver_overlay/error.hpp"

namespace kiv::driver_overlay {

std::string OverlayError::to_string() const {
  switch (kind) {
    case Kind::InvalidTheme: return "invalid overlay theme: " + message;
    case Kind::Unavailable: return "overlay unavailable: " + message;
    case Kind::BackendFailed: return "overlay backend failed: " + message;
  }
  return message;
}

}  // namespace kiv::driver_overlay
