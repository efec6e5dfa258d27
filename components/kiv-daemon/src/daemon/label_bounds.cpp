#include "daemon/label_bounds.hpp"

namespace kiv::daemon {

std::optional<std::string> labels_refusal(std::string_view holder, const std::map<std::string, std::string>& labels) {
  const std::string who(holder);
  if (labels.size() > kMostLabels)
    return "a " + who + " may have at most " + std::to_string(kMostLabels) + " labels (" +
           std::to_string(labels.size()) + " given)";
  for (const auto& [key, value] : labels) {
    if (key.size() > kMostLabelKeyBytes)
      return "a " + who + " label's key may be at most " + std::to_string(kMostLabelKeyBytes) + " bytes (one of " +
             std::to_string(key.size()) + " given)";
    if (value.size() > kMostLabelValueBytes)
      return "a " + who + " label's value may be at most " + std::to_string(kMostLabelValueBytes) +
             " bytes (one of " + std::to_string(value.size()) + " given)";
  }
  return std::nullopt;
}

}  // namespace kiv::daemon
