#include <utility>

#include "commands/command_bodies.hpp"
#include "commands/report_texts.hpp"
#include "kiv/cli_invoke/args/app_args.hpp"
#include "kiv/cli_invoke/commands/app.hpp"
#include "kiv/cli_invoke/handler_arguments.hpp"
#include "kiv/driver_common/text.hpp"

namespace kiv::cli_invoke::commands {

InvokeOutcome probe_permissions_body(InvokeCommandInput input, const kiv::driver_macos::PermissionApi& permissions) {
  auto args = take_handler_args<ProbePermissionsArgs>(input);
  if (!args) return kiv::base::err(std::move(args).error());
  if (input.target) return kiv::base::err(command_failed("app.probePermissions cannot use --target"));
  if (input.dry_run) return InvokeCommandOutput{};
  auto probe = permissions.probe();
  if (!probe) return kiv::base::err(command_failed(probe.error().to_string()));
  auto output = app::permission_probe_output(*probe);
  if (!output) return kiv::base::err(command_failed(std::move(output).error()));
  return std::move(*output);
}

InvokeOutcome activate_app_body(InvokeCommandInput input, const kiv::driver_macos::driver::MacosDriverSession& session) {
  auto args = take_handler_args<ActivateAppArgs>(input);
  if (!args) return kiv::base::err(std::move(args).error());
  auto target = input.application_target();
  if (!target) return kiv::base::err(command_failed(std::move(target).error()));
  if (!*target || kiv::driver_common::is_blank(**target)) {
    return kiv::base::err(command_failed("app.activate requires --target"));
  }
  // A dry run never acts: the target is checked, nothing is activated.
  if (input.dry_run) return InvokeCommandOutput{};
  auto activation = session.activate_bundle_id(**target, kiv::driver_macos::application::kDefaultActivationSettle);
  if (!activation) return kiv::base::err(command_failed(activation.error().to_string()));
  auto output = app::activation_output(*activation);
  if (!output) return kiv::base::err(command_failed(std::move(output).error()));
  return std::move(*output);
}

namespace app {

InvokeTask probe_permissions(InvokeCommandInput input) {
  return InvokeTask::deferred([input = std::move(input)]() mutable {
    return probe_permissions_body(std::move(input), kiv::driver_macos::PermissionApi{});
  });
}

InvokeTask activate(InvokeCommandInput input) {
  return InvokeTask::deferred([input = std::move(input)]() mutable {
    return activate_app_body(std::move(input), kiv::driver_macos::driver::MacosDriverSession{});
  });
}

}  // namespace app
}  // namespace kiv::cli_invoke::commands
