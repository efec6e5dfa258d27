// AT-SPI roles, states and actions in the AX vocabulary.

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

#include "atspi_vocabulary.hpp"

namespace kiv::platform::linux_x11 {
namespace {

AtspiStates with(std::initializer_list<AtspiState> states) {
  std::vector<std::uint32_t> words(2, 0);
  for (auto state : states) {
    auto bit = static_cast<unsigned>(state);
    words[bit / 32] |= 1U << (bit % 32);
  }
  return AtspiStates(words);
}

TEST(AtspiVocabulary, StatePositionsAreThoseOfTheProtocol) {
  EXPECT_EQ(static_cast<unsigned>(AtspiState::active), static_cast<unsigned>(ATSPI_STATE_ACTIVE));
  EXPECT_EQ(static_cast<unsigned>(AtspiState::checked), static_cast<unsigned>(ATSPI_STATE_CHECKED));
  EXPECT_EQ(static_cast<unsigned>(AtspiState::focused), static_cast<unsigned>(ATSPI_STATE_FOCUSED));
  EXPECT_EQ(static_cast<unsigned>(AtspiState::multi_line), static_cast<unsigned>(ATSPI_STATE_MULTI_LINE));
  EXPECT_EQ(static_cast<unsigned>(AtspiState::showing), static_cast<unsigned>(ATSPI_STATE_SHOWING));
  EXPECT_EQ(static_cast<unsigned>(AtspiState::single_line), static_cast<unsigned>(ATSPI_STATE_SINGLE_LINE));
}

TEST(AtspiVocabulary, StateSetsSpanBothWords) {
  AtspiStates states(std::vector<std::uint32_t>{1U << 12, 1U << 1});  // focused, and position 33
  EXPECT_TRUE(states.has(AtspiState::focused));
  EXPECT_FALSE(states.has(AtspiState::active));
  EXPECT_FALSE(AtspiStates(std::vector<std::uint32_t>{}).has(AtspiState::focused));
}

TEST(AtspiVocabulary, RolesReadAsAxRoles) {
  struct Case {
    std::string role_name;
    AtspiStates states;
    std::string ax;
  };
  const Case cases[] = {
      {"entry", {}, "AXTextField"},
      {"password text", {}, "AXTextField"},
      {"text", with({AtspiState::single_line}), "AXTextField"},
      {"text", with({AtspiState::multi_line}), "AXTextArea"},
      {"text", {}, "AXTextArea"},
      {"push button", {}, "AXButton"},
      {"link", {}, "AXLink"},
      {"unknown", {}, "AXUnknown"},
      {"", {}, "AXUnknown"},
      {"check box", {}, "AXCheckBox"},
      {"page tab list", {}, "AXPageTabList"},
      {"dialog", with({AtspiState::active}), "AXDialog"},
      {"application", {}, "AXApplication"},
      {"tree_item", {}, "AXTreeItem"},
  };
  for (const auto& c : cases) EXPECT_EQ(ax_role(c.role_name, c.states), c.ax) << c.role_name;
}

TEST(AtspiVocabulary, SubrolesOnlyWhereAtspiTellsThem) {
  struct Case {
    std::string role_name;
    std::map<std::string, std::string> attributes;
    std::string subrole;
  };
  const Case cases[] = {
      {"password text", {}, "AXSecureTextField"},
      {"entry", {{"xml-roles", "searchbox"}}, "AXSearchField"},
      {"entry", {{"xml-roles", "combobox searchbox"}}, "AXSearchField"},
      {"entry", {{"xml-roles", "searchboxes"}}, ""},
      {"entry", {{"placeholder-text", "Search"}}, ""},
      {"push button", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ax_subrole(c.role_name, c.attributes), c.subrole) << c.role_name;
}

TEST(AtspiVocabulary, ActionsReadAsAxActionsOncePerName) {
  struct Case {
    std::vector<std::string> atspi;
    std::vector<std::string> ax;
  };
  const Case cases[] = {
      {{"click"}, {"AXPress"}},
      {{"activate"}, {"AXPress"}},
      {{"Press", "showMenu"}, {"AXPress", "AXShowMenu"}},
      {{"click", "press", "release"}, {"AXPress", "", "AXRelease"}},
      {{"expand or contract", "increment", "decrement"}, {"AXExpandOrContract", "AXIncrement", "AXDecrement"}},
      {{"", "toggle"}, {"", "AXToggle"}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ax_action_names(c.atspi), c.ax);
}

}  // namespace
}  // namespace kiv::platform::linux_x11
