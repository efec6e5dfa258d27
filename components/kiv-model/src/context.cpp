#include "kiv/context.hpp"

#include <utility>

#include "kiv/base/json.hpp"

namespace kiv::context {

std::string KivContext::to_json() const {
  const std::pair<const char*, const std::optional<std::string>*> members[] = {
      {"device_id", &device_id},         {"device_name", &device_name},       {"run_id", &run_id},
      {"daemon_endpoint", &daemon_endpoint}, {"config_profile", &config_profile}, {"invocation_id", &invocation_id},
  };
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!*value) continue;
    if (!first) out.push_back(',');
    first = false;
    kiv::base::append_json_string(out, key);
    out.push_back(':');
    kiv::base::append_json_string(out, **value);
  }
  out.push_back('}');
  return out;
}

}  // namespace kiv::context
