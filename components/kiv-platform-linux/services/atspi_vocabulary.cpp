#include "atspi_vocabulary.hpp"

#include <algorithm>
#include <array>

namespace kiv::platform::linux_x11 {

namespace {

bool separator(char c) { return c == ' ' || c == '_' || c == '-'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool has_token(std::string_view list, std::string_view token) {
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(' ', start);
    if (end == std::string_view::npos) end = list.size();
    if (list.substr(start, end - start) == token) return true;
    start = end + 1;
  }
  return false;
}

struct ActionName {
  std::string_view atspi;
  std::string_view ax;
};

constexpr std::array<ActionName, 9> kActionNames{{
    {"click", "AXPress"},
    {"press", "AXPress"},
    {"activate", "AXPress"},
    {"jump", "AXPress"},
    {"showmenu", "AXShowMenu"},
    {"show menu", "AXShowMenu"},
    {"popup", "AXShowMenu"},
    {"increment", "AXIncrement"},
    {"decrement", "AXDecrement"},
}};

}  // namespace

AtspiStates::AtspiStates(const std::vector<std::uint32_t>& words) {
  if (!words.empty()) bits_ |= words[0];
  if (words.size() > 1) bits_ |= static_cast<std::uint64_t>(words[1]) << 32;
}

std::string mixed_case(std::string_view words) {
  std::string out;
  bool start_of_word = true;
  for (char c : words) {
    if (separator(c)) {
      start_of_word = true;
      continue;
    }
    out += start_of_word ? upper(c) : c;
    start_of_word = false;
  }
  return out;
}

std::string ax_role(std::string_view role_name, const AtspiStates& states) {
  if (role_name == "entry" || role_name == "password text") return "AXTextField";
  if (role_name == "text") return states.has(AtspiState::single_line) ? "AXTextField" : "AXTextArea";
  if (role_name == "push button") return "AXButton";
  if (role_name == "link") return "AXLink";
  if (role_name.empty() || role_name == "unknown" || role_name == "invalid") return "AXUnknown";
  return "AX" + mixed_case(role_name);
}

std::string ax_subrole(std::string_view role_name, const std::map<std::string, std::string>& attributes) {
  if (role_name == "password text") return "AXSecureTextField";
  if (auto roles = attributes.find("xml-roles"); roles != attributes.end() && has_token(roles->second, "searchbox")) {
    return "AXSearchField";
  }
  return "";
}

std::vector<std::string> ax_action_names(const std::vector<std::string>& atspi_names) {
  std::vector<std::string> out;
  for (const auto& name : atspi_names) {
    const std::string key = lower(name);
    auto known = std::find_if(kActionNames.begin(), kActionNames.end(),
                              [&](const ActionName& a) { return a.atspi == key; });
    std::string ax = known != kActionNames.end() ? std::string(known->ax) : "AX" + mixed_case(key);
    if (ax == "AX" || std::find(out.begin(), out.end(), ax) != out.end()) ax.clear();
    out.push_back(std::move(ax));
  }
  return out;
}

bool ax_value_is_checked_state(std::string_view role_name) {
  return role_name == "check box" || role_name == "radio button" || role_name == "toggle button" ||
         role_name == "check menu item" || role_name == "radio menu item" || role_name == "switch";
}

}  // namespace kiv::platform::linux_x11
