// Accessibility capture, focus, actions and inspection on a scripted tree.

#include <gtest/gtest.h>

#include <regex>

#include "kiv/driver_macos/native/bridge.hpp"
#include "native_window_fixtures.hpp"

namespace kiv::driver_macos::native::testing {
namespace {

using kiv::platform::AxApplication;
using kiv::platform::Error;
using kiv::platform::ErrorKind;
using kiv::platform::FakeAccessibility;
using kiv::platform::FakeAxCall;
using kiv::platform::FakeAxNode;

constexpr std::int64_t kEditor = 4242;
constexpr std::int64_t kNotes = 77;
constexpr std::int64_t kGhost = 88;

const std::regex kTimestamp("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$");
const std::string kShifted = "the AX tree likely shifted since observation; capture a fresh tree and retry ";

FakeAxNode node(std::string role, std::string title, std::vector<FakeAxNode> children = {}) {
  FakeAxNode n;
  n.attributes.role = std::move(role);
  n.attributes.title = std::move(title);
  n.children = std::move(children);
  return n;
}

void expectEqualColumns(const NativeAxTreeResponse& r) {
  const std::size_t n = r.paths.size();
  for (std::size_t size : {r.depths.size(), r.roles.size(), r.subroles.size(), r.titles.size(),
                           r.descriptions.size(), r.helps.size(), r.identifiers.size(), r.placeholders.size(),
                           r.values.size(), r.focused_values.size(), r.x_values.size(), r.y_values.size(),
                           r.width_values.size(), r.height_values.size(), r.enabled_values.size(),
                           r.showing_values.size(), r.labelled_paths.size()}) {
    EXPECT_EQ(size, n);
  }
}

// Editor (frontmost): an inspector window and the focused document window,
// which holds a group of five buttons and a search field. Notes: running,
// no window. Ghost: running, no accessibility tree at all.
class AxFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& editor = ax().add_application(AxApplication{kEditor, {"Editor", "org.example.editor"}, "editor"});
    FakeAxNode group = node("AXGroup", "Tools");
    for (int i = 0; i < 5; ++i) group.children.push_back(node("AXButton", "B" + std::to_string(i)));
    group.children[1].actions = {"AXPress", "AXShowMenu"};
    FakeAxNode field = node("AXTextField", "Query");
    field.attributes.subrole = "AXSearchField";
    field.attributes.placeholder = "Search";
    field.attributes.value = "\thi there\n";
    field.attributes.description = "search\rfield";
    field.attributes.frame = {10.5, 20.49, 100.5, -0.5};
    field.actions = {"AXConfirm"};
    editor.element.children = {node("AXWindow", "Inspector"), node("AXWindow", " Document\n", {group, field})};
    editor.focused_window = 1;
    ax().add_application(AxApplication{kNotes, {"Notes", "org.example.notes"}, "notes-daemon"});
    ax().add_application(AxApplication{kGhost, {"Ghost", ""}, ""}).has_tree = false;
    ax().frontmost = kEditor;
  }

  FakeAccessibility& ax() { return fake->fake_accessibility(); }

  NativeAxTreeResponse capture(const std::string& app, std::int64_t depth = 16, std::int64_t children = 64) {
    auto response = bridge::capture_ax_tree(NativeAxTreeRequest{app, depth, children});
    expectEqualColumns(response);
    EXPECT_TRUE(std::regex_match(response.observed_at, kTimestamp)) << response.observed_at;
    return response;
  }

  InstalledFake fake;
};

using AxCapture = AxFixture;

TEST_F(AxCapture, WalksTheFocusedWindowInPreOrderWithinTheLimits) {
  struct Case {
    std::int64_t max_depth;
    std::int64_t max_children;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {0, 64, {"0"}},
      {-3, 64, {"0"}},
      {1, 64, {"0", "0.0", "0.1"}},
      {16, 64, {"0", "0.0", "0.0.0", "0.0.1", "0.0.2", "0.0.3", "0.0.4", "0.1"}},
      {16, 2, {"0", "0.0", "0.0.0", "0.0.1", "0.1"}},
      {16, 1, {"0", "0.0", "0.0.0"}},
      {16, 0, {"0"}},
      {16, -1, {"0"}},
  };
  for (const auto& c : cases) {
    auto tree = capture("editor", c.max_depth, c.max_children);
    EXPECT_EQ(tree.paths, c.paths) << c.max_depth << "/" << c.max_children;
    for (std::size_t i = 0; i < tree.paths.size(); ++i) {
      EXPECT_EQ(tree.depths[i], static_cast<std::int64_t>(std::count(tree.paths[i].begin(), tree.paths[i].end(), '.')));
    }
  }
}

TEST_F(AxCapture, ReadsHeaderAndSanitisedAttributes) {
  auto tree = capture("editor");
  EXPECT_FALSE(tree.error_message);
  EXPECT_EQ(tree.app_name, "Editor");
  EXPECT_EQ(tree.bundle_id, "org.example.editor");
  EXPECT_EQ(tree.pid, kEditor);
  EXPECT_EQ(tree.window_title, "Document");
  EXPECT_EQ(tree.root_role, "AXWindow");
  const std::size_t field = 7;
  ASSERT_EQ(tree.paths[field], "0.1");
  EXPECT_EQ(tree.roles[field], "AXTextField");
  EXPECT_EQ(tree.subroles[field], "AXSearchField");
  EXPECT_EQ(tree.placeholders[field], "Search");
  EXPECT_EQ(tree.values[field], "hi there");
  EXPECT_EQ(tree.descriptions[field], "search field");
  EXPECT_EQ((std::vector<std::int64_t>{tree.x_values[field], tree.y_values[field], tree.width_values[field],
                                       tree.height_values[field]}),
            (std::vector<std::int64_t>{11, 20, 101, -1}));
}

TEST_F(AxCapture, ReadsStatesAndTheElementALabelNames) {
  FakeAxNode* b0 = ax().node(kEditor, {1, 0, 0});
  FakeAxNode* b1 = ax().node(kEditor, {1, 0, 1});
  FakeAxNode* field = ax().node(kEditor, {1, 1});
  ASSERT_TRUE(b0 && b1 && field);
  b0->attributes.labelled = {std::to_string(kEditor), "1/1"};        // the search field
  b1->attributes.labelled = {std::to_string(kEditor), "0"};          // the inspector: not captured
  field->attributes.enabled = false;
  ax().node(kEditor, {1, 0, 2})->attributes.showing = false;
  auto tree = capture("editor");
  ASSERT_EQ(tree.paths, (std::vector<std::string>{"0", "0.0", "0.0.0", "0.0.1", "0.0.2", "0.0.3", "0.0.4", "0.1"}));
  EXPECT_EQ(tree.labelled_paths, (std::vector<std::string>{"", "", "0.1", "", "", "", "", ""}));
  EXPECT_EQ(tree.enabled_values, (std::vector<bool>{true, true, true, true, true, true, true, false}));
  EXPECT_EQ(tree.showing_values, (std::vector<bool>{true, true, true, true, false, true, true, true}));
}

TEST_F(AxCapture, ChoosesTheApplicationByQuery) {
  struct Case {
    std::string app;
    std::int64_t pid;
    std::string root_role;
    std::size_t nodes;
  };
  const Case cases[] = {
      {" EDITOR \n", kEditor, "AXWindow", 8},
      {"", kEditor, "AXWindow", 8},
      {"example.notes", kNotes, "AXApplication", 1},
      {"daemon", kNotes, "AXApplication", 1},
      {"ghost", kGhost, "", 1},
  };
  for (const auto& c : cases) {
    auto tree = capture(c.app);
    EXPECT_FALSE(tree.error_message) << c.app;
    EXPECT_EQ(tree.pid, c.pid) << c.app;
    EXPECT_EQ(tree.root_role, c.root_role) << c.app;
    EXPECT_EQ(tree.paths.size(), c.nodes) << c.app;
  }
}

TEST_F(AxCapture, EmptyQueryWithoutFrontmostTakesTheFirstApplication) {
  ax().frontmost.reset();
  EXPECT_EQ(capture("").pid, kEditor);
}

TEST_F(AxCapture, UnknownApplicationIsRefusedWithAnEmptyResponse) {
  auto tree = capture("no-such-app");
  EXPECT_EQ(tree.error_message, "could not resolve target macOS app for AX tree observation");
  EXPECT_EQ(tree.recovery_hint, "activate the target app or pass a matching app name or bundle id");
  EXPECT_EQ(tree.pid, 0);
  EXPECT_EQ(tree.app_name, "");
  EXPECT_TRUE(tree.paths.empty());
}

using AxFocus = AxFixture;

TEST_F(AxFocus, PathAndRoleFailuresAreExact) {
  struct Case {
    std::string path;
    std::string expected_role;
    std::string message;
    std::string recovery;
  };
  const std::string fresh = "capture a fresh AX tree and retry the focus request";
  const Case cases[] = {
      {"1.2", "", "AX focus path must begin with 0; got 1.2", fresh},
      {"0.a", "", "AX focus path segment a at offset 0 is not a non-negative integer", fresh},
      {"0.-1", "", "AX focus path segment -1 at offset 0 is not a non-negative integer", fresh},
      {"0.5", "", "AX focus path index 5 is out of range at offset 0; element has 2 child(ren)",
       kShifted + "the focus request"},
      {"0.0.9", "", "AX focus path index 9 is out of range at offset 1; element has 5 child(ren)",
       kShifted + "the focus request"},
      {"0.1", "AXButton", "AX focus expected role AXButton at path 0.1, got AXTextField",
       kShifted + "the focus request"},
  };
  for (const auto& c : cases) {
    auto response = bridge::set_ax_focused(NativeAxFocusRequest{kEditor, c.path, c.expected_role});
    EXPECT_EQ(response.error_message, c.message) << c.path;
    EXPECT_EQ(response.recovery_hint, c.recovery) << c.path;
    EXPECT_EQ(response, (NativeAxFocusResponse{"", false, "", "", "", "", "", "", 0, 0, 0, 0, c.message, c.recovery}));
  }
  EXPECT_EQ(ax().focus_writes(), 0u);
}

TEST_F(AxFocus, FocusesOnceThenReportsAlreadyFocused) {
  for (const std::string path : {"0.1", ".0..1.", "0.+1"}) {
    ax().node(kEditor, {1, 1})->attributes.focused = false;
    auto first = bridge::set_ax_focused(NativeAxFocusRequest{kEditor, path, "AXTextField"});
    EXPECT_EQ(first, (NativeAxFocusResponse{"AXFocused", false, "AXTextField", "AXSearchField", "Query", "search field",
                                            "", "Search", 11, 20, 101, -1, std::nullopt, std::nullopt}))
        << path;
    EXPECT_TRUE(ax().node(kEditor, {1, 1})->attributes.focused);
  }
  const std::size_t writes = ax().focus_writes();
  auto second = bridge::set_ax_focused(NativeAxFocusRequest{kEditor, "0.1", ""});
  EXPECT_TRUE(second.was_already_focused);
  EXPECT_EQ(second.set_attribute, "AXFocused");
  EXPECT_EQ(ax().focus_writes(), writes);
}

TEST_F(AxFocus, UntrustedProcessIsToldToGrantPermissionAfterTheGrammarCheck) {
  ax().is_trusted = false;
  auto refused = bridge::set_ax_focused(NativeAxFocusRequest{kEditor, "0.1", ""});
  EXPECT_EQ(refused.error_message, "Accessibility permission is required to focus an AX node");
  EXPECT_EQ(refused.recovery_hint, "grant Accessibility permission to the process running KIV, then retry the focus request");
  auto malformed = bridge::set_ax_focused(NativeAxFocusRequest{kEditor, "2", ""});
  EXPECT_EQ(malformed.error_message, "AX focus path must begin with 0; got 2");
}

TEST_F(AxFocus, RefusedFocusNamesTheErrorCodeRoleAndPath) {
  ax().node(kEditor, {1, 0})->focusable = false;
  auto response = bridge::set_ax_focused(NativeAxFocusRequest{kEditor, "0.0", ""});
  EXPECT_EQ(response.error_message, "AXUIElementSetAttributeValue(kAXFocusedAttribute) returned -25205 on role AXGroup at path 0.0");
  EXPECT_EQ(response.recovery_hint,
            "the element may not accept programmatic focus; verify the AX subtree exposes AXFocused as settable, or "
            "fall back to debug.focusTextInput");
  EXPECT_EQ(response.set_attribute, "");
  EXPECT_EQ(response.role, "");
}

TEST_F(AxFocus, ProcessWithoutTreeOrOutsideTheRangeHasOnlyAnEmptyRoot) {
  for (std::int64_t pid : {kGhost, std::int64_t{1} << 40, std::int64_t{-5}}) {
    auto response = bridge::set_ax_focused(NativeAxFocusRequest{pid, "0.0", ""});
    EXPECT_EQ(response.error_message, "AX focus path index 0 is out of range at offset 0; element has 0 child(ren)") << pid;
  }
}

using AxAction = AxFixture;

TEST_F(AxAction, PerformsOnlyOfferedActionsByExactName) {
  struct Case {
    std::string action;
    bool performed;
  };
  const Case cases[] = {{"AXShowMenu", true}, {"AXPress", true}, {"axpress", false}, {"NoSuch", false}, {"", false}};
  for (const auto& c : cases) {
    auto response = bridge::perform_ax_action(NativeAxActionRequest{kEditor, "0.0.1", "AXButton", c.action});
    EXPECT_EQ(response.available_actions, "AXPress,AXShowMenu");
    EXPECT_EQ(response.role, "AXButton");
    EXPECT_EQ(response.title, "B1");
    if (c.performed) {
      EXPECT_EQ(response.performed_action, c.action);
      EXPECT_FALSE(response.error_message);
    } else {
      EXPECT_EQ(response.performed_action, "");
      EXPECT_EQ(response.error_message, "AX action target does not support " + c.action);
      EXPECT_EQ(response.recovery_hint, "choose a supported AX action from available_actions or match another node");
    }
  }
  EXPECT_EQ(ax().performed(), (std::vector<kiv::platform::FakeAxPerformed>{{kEditor, {1, 0, 1}, "AXShowMenu"},
                                                                          {kEditor, {1, 0, 1}, "AXPress"}}));
}

TEST_F(AxAction, FailuresKeepOrClearTheReadTexts) {
  ax().fail(FakeAxCall::perform_action, Error{ErrorKind::failed, "refused", {}});
  auto refused = bridge::perform_ax_action(NativeAxActionRequest{kEditor, "0.1", "", "AXConfirm"});
  EXPECT_EQ(refused.error_message, "AXUIElementPerformAction(AXConfirm) returned -25200");
  EXPECT_EQ(refused.recovery_hint, "verify Accessibility permission and retry against a fresh AX tree");
  EXPECT_EQ(refused.available_actions, "AXConfirm");
  EXPECT_EQ(refused.subrole, "AXSearchField");

  ax().fail(FakeAxCall::action_names, Error{ErrorKind::unavailable, "no bus", {}});
  auto unreadable = bridge::perform_ax_action(NativeAxActionRequest{kEditor, "0.1", "", "AXConfirm"});
  EXPECT_EQ(unreadable.error_message, "AX action target does not support AXConfirm");
  EXPECT_EQ(unreadable.available_actions, "");

  auto wrong_role = bridge::perform_ax_action(NativeAxActionRequest{kEditor, "0.1", "AXButton", "AXConfirm"});
  EXPECT_EQ(wrong_role, (NativeAxActionResponse{"", "", "", "", "", "", "",
                                                "AX action expected role AXButton at path 0.1, got AXTextField",
                                                kShifted + "the action"}));
}

using AxInspection = AxFixture;

TEST_F(AxInspection, CountsEachChildListAndMissingListsAsZero) {
  ax().node(kEditor, {1, 0})->attribute_names = {"AXRole", "AXChildren"};
  ax().node(kEditor, {1, 0})->visible_children = 3;
  auto group = bridge::inspect_ax_node(NativeAxNodeInspectionRequest{kEditor, "0.0", "AXGroup"});
  EXPECT_EQ(group, (NativeAxNodeInspectionResponse{"AXGroup", {}, {"AXRole", "AXChildren"}, 5, 3, 0, 5,
                                                   std::nullopt, std::nullopt}));
  auto leaf = bridge::inspect_ax_node(NativeAxNodeInspectionRequest{kEditor, "0.0.1", ""});
  EXPECT_EQ(leaf, (NativeAxNodeInspectionResponse{"AXButton", {"AXPress", "AXShowMenu"}, {}, 0, 0, 0, 0,
                                                  std::nullopt, std::nullopt}));
}

TEST_F(AxInspection, ReadFailuresNameWhatCouldNotBeRead) {
  struct Case {
    FakeAxCall call;
    ErrorKind kind;
    std::string message;
  };
  const Case cases[] = {
      {FakeAxCall::action_names, ErrorKind::unavailable, "AX inspection could not read action names at path 0.0: AX error -25204"},
      {FakeAxCall::attribute_names, ErrorKind::not_found, "AX inspection could not read attribute names at path 0.0: AX error -25202"},
      {FakeAxCall::child_count, ErrorKind::failed, "AX inspection could not read AXChildren at path 0.0: AX error -25200"},
  };
  for (const auto& c : cases) {
    ax().clear_failures();
    ax().fail(c.call, Error{c.kind, "broken", {}});
    auto response = bridge::inspect_ax_node(NativeAxNodeInspectionRequest{kEditor, "0.0", ""});
    EXPECT_EQ(response, (NativeAxNodeInspectionResponse{
                            "", {}, {}, 0, 0, 0, 0, c.message,
                            "verify Accessibility permission and retry the inspection against a fresh AX tree"}));
  }
  auto bad_path = bridge::inspect_ax_node(NativeAxNodeInspectionRequest{kEditor, "1", ""});
  EXPECT_EQ(bad_path.error_message, "AX inspection path must begin with 0; got 1");
  EXPECT_EQ(bad_path.recovery_hint, "capture a fresh AX tree and retry the inspection");
}

TEST_F(AxInspection, AProcessWithoutAnAccessibleApplicationIsAReadError) {
  for (std::int64_t pid : {std::int64_t{999999}, std::int64_t{-1}, std::int64_t{1} << 40}) {
    auto response = bridge::inspect_ax_node(NativeAxNodeInspectionRequest{pid, "0", ""});
    EXPECT_EQ(response, (NativeAxNodeInspectionResponse{
                            "", {}, {}, 0, 0, 0, 0, "AX inspection could not read action names at path 0: AX error -25202",
                            "verify Accessibility permission and retry the inspection against a fresh AX tree"}))
        << pid;
  }
}

TEST(AxWithoutPlatform, EveryOperationAnswersItsFailureForm) {
  install_platform(nullptr);
  auto tree = bridge::capture_ax_tree(NativeAxTreeRequest{"x", 1, 1});
  EXPECT_TRUE(tree.error_message);
  EXPECT_TRUE(tree.paths.empty());
  EXPECT_TRUE(bridge::set_ax_focused(NativeAxFocusRequest{1, "0", ""}).error_message);
  EXPECT_TRUE(bridge::perform_ax_action(NativeAxActionRequest{1, "0", "", "AXPress"}).error_message);
  EXPECT_TRUE(bridge::inspect_ax_node(NativeAxNodeInspectionRequest{1, "0", ""}).error_message);
}

}  // namespace
}  // namespace kiv::driver_macos::native::testing
