#pragma once
// app.probePermissions and app.activate: the permissions this process holds,
// and an application brought to the front with a verdict on whether it got
// there.

#include <string>

#include "kiv/base/result.hpp"
#include "kiv/cli_invoke/model.hpp"
#include "kiv/cli_invoke/output.hpp"
#include "kiv/driver_common/application.hpp"
#include "kiv/driver_common/permission.hpp"

namespace kiv::cli_invoke::commands::app {

// The probe as the result; "Result" = "permissions probed" and the section
// "Permissions" with one row per permission.
kiv::base::Result<InvokeCommandOutput, std::string> permission_probe_output(
    const kiv::driver_common::PermissionProbe& probe);

// The activation as the result; "Requested target", "Result", "Verification"
// and either "Observed foreground" or "Verification detail".
kiv::base::Result<InvokeCommandOutput, std::string> activation_output(
    const kiv::driver_common::ApplicationActivationResult& activation);

InvokeTask probe_permissions(InvokeCommandInput input);
InvokeTask activate(InvokeCommandInput input);

}  // namespace kiv::cli_invoke::commands::app
