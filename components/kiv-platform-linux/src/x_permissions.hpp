#pragma once
// What each permission means on X11.

#include "kiv/platform/permissions.hpp"
#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

// accessibility: XTEST is present; screen recording: a 1x1 root capture
// works; window capture: Composite is present; automation: activation is
// possible (always, once connected). `connection` is the failure to
// connect, if any.
PermissionReport permissions_of(XConnection* x, const Error* connection);

}  // namespace kiv::platform::linux_x11
