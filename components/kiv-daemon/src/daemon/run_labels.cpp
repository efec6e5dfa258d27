#include "daemon/run_labels.hpp"

namespace kiv::daemon {

std::optional<std::string> run_labels_refusal(const std::map<std::string, std::string>& labels) {
  if (labels.size() > kMostRunLabels)
    return "a Run may have at most " + std::to_string(kMostRunLabels) + " labels (" + std::to_string(labels.size()) +
           " given)";
  for (const auto& [key, value] : labels) {
    if (key.size() > kMostRunLabelKeyBytes)
      return "a Run label's key may be at most " + std::to_string(kMostRunLabelKeyBytes) + " bytes (one of " +
             std::to_string(key.size()) + " given)";
    if (value.size() > kMostRunLabelValueBytes)
      return "a Run label's value may be at most " + std::to_string(kMostRunLabelValueBytes) + " bytes (one of " +
             std::to_string(value.size()) + " given)";
  }
  return std::nullopt;
}

}  // namespace kiv::daemon
