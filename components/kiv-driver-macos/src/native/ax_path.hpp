#pragma once
// Observed accessibility paths: "0" names the root, "0.i.j" child j of
// child i of the root.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv::driver_macos::native {

struct AxPathResolutionFailure {
  std::string message;
  std::string recovery;
  friend bool operator==(const AxPathResolutionFailure&, const AxPathResolutionFailure&) = default;
};

// The wording of one operation's failures: its word ("focus") and the
// phrase that ends its retry advice ("the focus request").
struct AxPathWording {
  std::string_view word;
  std::string_view retry;
};

inline constexpr AxPathWording kAxFocusWording{"focus", "the focus request"};
inline constexpr AxPathWording kAxActionWording{"action", "the action"};
inline constexpr AxPathWording kAxInspectionWording{"inspection", "the inspection"};

// The child positions after the root. Pieces between dots are read; empty
// ones are dropped, the first must be "0", the others non-negative
// decimal integers (an optional sign, then ASCII digits, in 64-bit range).
std::variant<std::vector<std::int64_t>, AxPathResolutionFailure> axObservedPathIndices(std::string_view path,
                                                                                        AxPathWording wording);

// The recovery for failures that mean the tree changed since it was observed.
std::string axShiftedTreeRecovery(AxPathWording wording);

}  // namespace kiv::driver_macos::native
