#pragma once
// While the authentication agent asks for the owner's password, a small
// window says what is to be approved: the agent's prompt cannot carry the
// reason. The window has nothing to click; approving takes the password.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

// Followed by ": " and the reason in the window's title.
inline constexpr const char* kApprovalNoticeTitle = "KIV Approval";

class ApprovalNotice {
 public:
  // Shows the notice on its own connection to `display_name` ($DISPLAY when
  // none); null when there is no desktop to show it on.
  static std::unique_ptr<ApprovalNotice> show(const std::optional<std::string>& display_name,
                                              std::chrono::milliseconds connect_timeout, const std::string& reason);
  ~ApprovalNotice();
  ApprovalNotice(const ApprovalNotice&) = delete;
  ApprovalNotice& operator=(const ApprovalNotice&) = delete;

 private:
  ApprovalNotice(std::unique_ptr<XConnection> x, ::Window window, ::Pixmap picture)
      : x_(std::move(x)), window_(window), picture_(picture) {}

  std::unique_ptr<XConnection> x_;
  ::Window window_;
  ::Pixmap picture_;  // the window's background: the server redraws it without us
};

}  // namespace kiv::platform::linux_x11
