#include "x_permissions.hpp"

#include "capture.hpp"

namespace kiv::platform::linux_x11 {

PermissionReport permissions_of(XConnection* x, const Error* connection) {
  PermissionReport report;
  if (!x) {
    bool timed_out = connection && connection->kind == ErrorKind::timed_out;
    std::string detail = connection ? connection->message : "no X connection";
    PermissionProbe missing{timed_out ? PermissionState::timed_out : PermissionState::missing, detail};
    report.accessibility = missing;
    report.screen_recording = missing;
    report.automation = missing;
    report.window_capture = {timed_out ? PermissionState::timed_out : PermissionState::failed, detail};
    return report;
  }
  report.accessibility = x->extensions().xtest()
                             ? PermissionProbe{PermissionState::granted, {}}
                             : PermissionProbe{PermissionState::missing, "the X server offers no XTEST extension"};
  auto pixel = capture_root(*x, Rect{0, 0, 1, 1});
  report.screen_recording = pixel.ok() ? PermissionProbe{PermissionState::granted, {}}
                                       : PermissionProbe{PermissionState::missing, pixel.error().message};
  report.window_capture = x->extensions().composite()
                              ? PermissionProbe{PermissionState::granted, {}}
                              : PermissionProbe{PermissionState::failed, kNoWindowCaptureExtension};
  report.automation = {PermissionState::granted, {}};
  return report;
}

}  // namespace kiv::platform::linux_x11
