#pragma once
// The bounds of the labels a caller gives a Run or a Runner, which the
// daemon keeps in memory for as long as it keeps the record: at most 16
// labels, keys of at most 64 bytes and values of at most 256, so at most
// 5 KiB in all.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::daemon {

inline constexpr std::size_t kMostLabels = 16;
inline constexpr std::size_t kMostLabelKeyBytes = 64;
inline constexpr std::size_t kMostLabelValueBytes = 256;

// Why the labels of a `holder` ("Run", "Runner") are refused, naming the
// bound and the size given; nothing when they are within their bounds.
std::optional<std::string> labels_refusal(std::string_view holder, const std::map<std::string, std::string>& labels);

}  // namespace kiv::daemon
