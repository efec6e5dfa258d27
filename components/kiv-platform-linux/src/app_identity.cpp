#include "kiv/platform/linux_x11/app_identity.hpp"

namespace kiv::platform::linux_x11 {

namespace {

const std::string* present(const std::optional<std::string>& value) {
  return value && !value->empty() ? &*value : nullptr;
}

}  // namespace

AppIdentity application_identity(const WindowIdentityFacts& facts) {
  AppIdentity identity;
  if (auto* klass = present(facts.wm_class_class)) identity.name = *klass;
  else if (auto* comm = present(facts.process_command_name)) identity.name = *comm;
  else identity.name = "Unknown";

  if (auto* app_id = present(facts.gtk_application_id)) identity.bundle_id = *app_id;
  else if (auto* klass = present(facts.wm_class_class)) identity.bundle_id = *klass;
  return identity;
}

}  // namespace kiv::platform::linux_x11
