#pragma once
// Device-owner approval through polkit: the owner authenticates as
// themselves to an authentication agent, which synthetic input cannot do
// without knowing their password.

#include <functional>
#include <memory>
#include <string>

#include "kiv/platform/approval.hpp"

namespace kiv::platform::linux_x11 {

// The action our polkit policy file installs (share/polkit-1/actions).
inline constexpr const char* kApprovalActionId = "org.kiv.human-approval";

// Checks `action_id` for this process with user interaction allowed:
// authorized is approved; a dismissed or failed authentication is declined;
// the time-out cancels the check; no system bus, no polkit daemon, no
// installed action or no authentication agent is unavailable. So is running
// as root, whom polkit authorizes without asking anyone.
//
// polkit shows the action's own message, never the caller's reason: while
// the owner is asked, `show_reason` (when set) shows it, and what it returns
// is dropped once the answer is in.
using ReasonShower = std::function<std::shared_ptr<void>(const std::string& reason)>;
std::unique_ptr<Approval> make_polkit_approval(std::string action_id = kApprovalActionId, ReasonShower show_reason = {});

}  // namespace kiv::platform::linux_x11
