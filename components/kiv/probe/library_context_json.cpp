#include "kiv/base/json.hpp"
#include "library_commands.hpp"

namespace kiv::probe {

kiv::base::Result<kiv::context::KivContext, std::string> context_from_json(const std::string& text) {
  auto json = kiv::base::parse_json_strict(text);
  if (!json) return kiv::base::err("context JSON: " + json.error().to_string());
  if (!json->is_object()) return kiv::base::err(std::string("context JSON must be an object"));
  kiv::context::KivContext context;
  const std::pair<const char*, std::optional<std::string>*> fields[] = {
      {"device_id", &context.device_id},           {"device_name", &context.device_name},
      {"run_id", &context.run_id},                 {"daemon_endpoint", &context.daemon_endpoint},
      {"config_profile", &context.config_profile}, {"invocation_id", &context.invocation_id},
  };
  for (const auto& [key, target] : fields) {
    auto it = json->find(key);
    if (it == json->end()) continue;
    if (!it->is_string()) return kiv::base::err(std::string("context member ") + key + " must be a string");
    *target = it->get<std::string>();
  }
  return context;
}

}  // namespace kiv::probe
