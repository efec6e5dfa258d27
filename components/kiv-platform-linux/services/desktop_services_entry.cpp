#include "desktop_services_table.hpp"

#include "approval_notice.hpp"
#include "polkit_approval.hpp"
#include "x_click_watch.hpp"
#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

namespace {

std::unique_ptr<Accessibility> accessibility(AtspiDesktop desktop) {
  return make_atspi_accessibility({}, std::move(desktop));
}

std::unique_ptr<Approval> approval(std::optional<std::string> display_name,
                                   std::chrono::milliseconds notice_connect_timeout) {
  return make_polkit_approval(kApprovalActionId, [display = std::move(display_name), notice_connect_timeout](
                                                     const std::string& reason) -> std::shared_ptr<void> {
    return ApprovalNotice::show(display, notice_connect_timeout, reason);
  });
}

constexpr DesktopServicesTable kTable{kDesktopServicesVersion, accessibility, approval, make_x_click_watch};

}  // namespace

}  // namespace kiv::platform::linux_x11

extern "C" __attribute__((visibility("default"))) const kiv::platform::linux_x11::DesktopServicesTable*
kiv_desktop_services(std::uint32_t version) {
  using namespace kiv::platform::linux_x11;
  if (version != kDesktopServicesVersion) return nullptr;
  // The program installed its X error handlers; this module's own copy of the
  // X code records the errors of its own traps in front of them.
  join_installed_handlers();
  return &kTable;
}
