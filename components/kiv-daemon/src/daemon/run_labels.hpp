#pragma once
// The bounds of a Run's labels, which the daemon keeps in memory for as
// long as it keeps the Run: at most 16 labels, keys of at most 64 bytes and
// values of at most 256, so at most 5 KiB in all.

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace kiv::daemon {

inline constexpr std::size_t kMostRunLabels = 16;
inline constexpr std::size_t kMostRunLabelKeyBytes = 64;
inline constexpr std::size_t kMostRunLabelValueBytes = 256;

// Why the labels are refused, naming the bound and the size given; nothing
// when they are within their bounds.
std::optional<std::string> run_labels_refusal(const std::map<std::string, std::string>& labels);

}  // namespace kiv::daemon
