#pragma once
// How AT-SPI's roles, states and action names read in the AX vocabulary.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::platform::linux_x11 {

// Positions in an AT-SPI state set, as the protocol numbers them.
enum class AtspiState : unsigned {
  active = 1,
  checked = 4,
  enabled = 8,
  focused = 12,
  multi_line = 17,
  sensitive = 24,
  showing = 25,
  single_line = 26,
};

// The relation of a label to the element it names (ATSPI_RELATION_LABEL_FOR).
inline constexpr std::uint32_t kAtspiRelationLabelFor = 1;

// The state set as the protocol sends it: two 32-bit words, low word first.
class AtspiStates {
 public:
  AtspiStates() = default;
  explicit AtspiStates(const std::vector<std::uint32_t>& words);
  bool has(AtspiState state) const { return (bits_ >> static_cast<unsigned>(state)) & 1U; }

 private:
  std::uint64_t bits_ = 0;
};

// "push button" -> "PushButton": each word's first letter upper-cased, separators dropped.
std::string mixed_case(std::string_view words);

// The AX role of an element with this AT-SPI role name. Text roles take
// their single-line state into account.
std::string ax_role(std::string_view role_name, const AtspiStates& states);

// The AX subrole where AT-SPI tells one; "" otherwise.
std::string ax_subrole(std::string_view role_name, const std::map<std::string, std::string>& attributes);

// The AX name of each AT-SPI action, in order; "" for an action whose AX
// name an earlier one already took (it cannot be asked for by name).
std::vector<std::string> ax_action_names(const std::vector<std::string>& atspi_names);

// Whether the value of an element of this role is its checked state.
bool ax_value_is_checked_state(std::string_view role_name);

}  // namespace kiv::platform::linux_x11
