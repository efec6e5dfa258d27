// Accessibility text focus over scripted native answers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/driver_macos/accessibility_api.hpp"

namespace kiv::driver_macos::accessibility {
namespace {

using kiv::driver_common::DriverErrorCategory;
using kiv::driver_common::FocusTextOptions;
using native::NativeAxFocusRequest;
using native::NativeAxFocusResponse;
using native::NativeAxTreeRequest;
using native::NativeAxTreeResponse;
using types::ObservedAxNode;

ObservedAxNode node(std::string path, std::string role, std::uint64_t depth, std::int64_t width = 100) {
  ObservedAxNode n;
  n.path = std::move(path);
  n.role = std::move(role);
  n.depth = depth;
  n.width = width;
  n.height = 20;
  return n;
}

NativeAxTreeResponse tree_of(const std::vector<ObservedAxNode>& nodes, std::int64_t pid = 77) {
  NativeAxTreeResponse r;
  r.pid = pid;
  for (const auto& n : nodes) {
    r.depths.push_back(static_cast<std::int64_t>(n.depth));
    r.paths.push_back(n.path);
    r.roles.push_back(n.role);
    r.subroles.push_back(n.subrole);
    r.titles.push_back(n.title);
    r.descriptions.push_back(n.description);
    r.helps.push_back(n.help);
    r.identifiers.push_back(n.identifier);
    r.placeholders.push_back(n.placeholder);
    r.values.push_back(n.value);
    r.focused_values.push_back(n.focused);
    r.x_values.push_back(n.x);
    r.y_values.push_back(n.y);
    r.width_values.push_back(n.width);
    r.height_values.push_back(n.height);
    r.enabled_values.push_back(n.enabled);
    r.showing_values.push_back(n.showing);
    r.labelled_paths.push_back(n.labelled_path);
  }
  return r;
}

// The GTK fixture's tree: two entries known only by their placeholders.
std::vector<ObservedAxNode> fixture_nodes() {
  ObservedAxNode frame = node("0", "AXFrame", 0, 400);
  frame.title = "KIV Focus";
  ObservedAxNode search = node("0.0.0", "AXTextField", 2);
  search.placeholder = "Search";
  ObservedAxNode email = node("0.0.1", "AXTextField", 2);
  email.placeholder = "Email";
  return {frame, node("0.0", "AXFiller", 1, 400), search, email};
}

struct Scripted {
  NativeAxTreeResponse tree = tree_of(fixture_nodes());
  NativeAxFocusResponse focus{};
  std::vector<NativeAxTreeRequest> tree_requests;
  std::vector<NativeAxFocusRequest> focus_requests;
  AccessibilityCalls calls() {
    return {[this](NativeAxTreeRequest r) {
              tree_requests.push_back(r);
              return tree;
            },
            [this](NativeAxFocusRequest r) {
              focus_requests.push_back(r);
              return focus;
            }};
  }
};

FocusTextOptions query(std::string text, std::optional<std::string> role = std::nullopt) {
  return FocusTextOptions{FocusTextOptions::Query{std::move(text)}, "org.example.KivFocus", std::move(role)};
}

TEST(SessionAxFocus, ScoresOfAttributesAndRoles) {
  ObservedAxNode titled = node("0.1", "AXTextField", 3);
  titled.title = " Email ";
  EXPECT_EQ(score_ax_node_match(titled, "email"), (AxNodeMatch{true, 80 + 20 + 24 - 3}));
  ObservedAxNode partial = node("0.1", "AXButton", 1);
  partial.description = "Send email now";
  EXPECT_EQ(score_ax_node_match(partial, "email"), (AxNodeMatch{true, 72 + 18 - 1}));
  ObservedAxNode valued = node("0.1.2.3.4.5.6.7.8.9.1.2.3.4.5.6.7.8.9.1.2.3.4.5", "AXStaticText", 30);
  valued.value = "my email";
  EXPECT_EQ(score_ax_node_match(valued, "email"), (AxNodeMatch{true, 24 - 30}));  // still a match
  ObservedAxNode searched = node("0.2", "AXGroup", 1);
  searched.subrole = "AXSearchField";
  searched.placeholder = "Search";
  EXPECT_EQ(score_ax_node_match(searched, "search"), (AxNodeMatch{true, 64 + 20 + 24 - 1}));
  ObservedAxNode unknown = node("0.3", "AXUnknown", 0);
  unknown.identifier = "x";
  unknown.help = "x";
  EXPECT_EQ(score_ax_node_match(unknown, "x"), (AxNodeMatch{true, 40 + 20 + 56 + 20 + 8}));
  EXPECT_FALSE(score_ax_node_match(unknown, "").matches);
  EXPECT_FALSE(score_ax_node_match(unknown, "y").matches);
}

TEST(SessionAxFocus, SelectionTiesRolesAndVisibility) {
  ObservedAxNode first = node("0.0", "AXTextField", 1);
  first.title = "Name";
  ObservedAxNode second = node("0.1", "AXTextField", 1);
  second.title = "Name";
  const std::vector<ObservedAxNode> twins{first, second};
  EXPECT_EQ(select_focus_node(twins, "name", std::nullopt)->path, "0.0");
  types::ObservedAxTreeSnapshot snapshot;
  snapshot.nodes = twins;
  EXPECT_EQ(find_best_ax_node(snapshot, "Name")->path, "0.1");

  EXPECT_EQ(select_focus_node(twins, "name", std::string(" axtextfield "))->path, "0.0");
  EXPECT_FALSE(select_focus_node(twins, "name", std::string("AXButton")));

  ObservedAxNode flat = node("0.2", "AXTextField", 1, 0);
  flat.title = "Hidden";
  EXPECT_FALSE(select_focus_node(std::vector<ObservedAxNode>{flat}, "hidden", std::nullopt));
  snapshot.nodes = {flat};
  EXPECT_FALSE(find_best_ax_node(snapshot, "hidden"));
}

TEST(SessionAxFocus, FocusByQueryAndPath) {
  Scripted scripted;
  auto email = focus_text(query(" Email "), scripted.calls());
  ASSERT_TRUE(email) << email.error().to_string();
  EXPECT_EQ(email->path, "0.0.1");
  EXPECT_EQ(email->role, "AXTextField");
  EXPECT_EQ(email->query, "Email");
  EXPECT_EQ(email->pid, 77);
  EXPECT_EQ(email->input_action_result.attempts.at(0).message, "focused AX path 0.0.1 role AXTextField");
  EXPECT_EQ(email->input_action_result.focus_disturbance, kiv::driver_common::DisturbanceLevel::Temporary);
  ASSERT_EQ(scripted.tree_requests.size(), 1u);
  EXPECT_EQ(scripted.tree_requests[0].max_depth, 16);
  EXPECT_EQ(scripted.tree_requests[0].max_children, 64);
  EXPECT_EQ(scripted.focus_requests.at(0).path, "0.0.1");
  EXPECT_EQ(scripted.focus_requests.at(0).expected_role, "AXTextField");

  // No node of the expected role: the best node of any role.
  auto fallback = focus_text(query("Email", "AXButton"), scripted.calls());
  ASSERT_TRUE(fallback);
  EXPECT_EQ(scripted.focus_requests.back().expected_role, "AXTextField");

  FocusTextOptions by_path{FocusTextOptions::Path{"0.0.0"}, "org.example.KivFocus", std::nullopt};
  auto search = focus_text(by_path, scripted.calls());
  ASSERT_TRUE(search);
  EXPECT_EQ(search->query, "");
  by_path.selector = FocusTextOptions::Path{"0.9"};
  auto missing = focus_text(by_path, scripted.calls());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "AX candidate path 0.9 was not found");
  auto nothing = focus_text(query("zzz"), scripted.calls());
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().to_string(), "AX text node matching query zzz was not found");

  // An application the tree capture does not find is not found (the
  // caller's mistake); other capture failures are the backend's.
  scripted.tree = NativeAxTreeResponse{};
  scripted.tree.error_message = std::string(kNoAxApplication);
  scripted.tree.recovery_hint = "activate the target app or pass a matching app name or bundle id";
  auto absent = focus_text(query("Email"), scripted.calls());
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), kiv::driver_common::DriverError::not_found("accessible application \"org.example.KivFocus\""));
  scripted.tree.error_message = "no accessibility bus";
  auto failed = focus_text(query("Email"), scripted.calls());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().category(), DriverErrorCategory::Backend);
}

// A GTK form: each entry has a label naming it ("label for"); one entry is
// insensitive, one hidden.
std::vector<ObservedAxNode> form_nodes() {
  std::vector<ObservedAxNode> nodes{node("0", "AXWindow", 0, 400), node("0.0", "AXGroup", 1, 400)};
  auto labelled = [&](std::string name, std::string entry_path, std::string placeholder) {
    ObservedAxNode label = node("0.1." + std::to_string(nodes.size()), "AXStaticText", 2);
    label.title = std::move(name);
    label.labelled_path = entry_path;
    ObservedAxNode entry = node(std::move(entry_path), "AXTextField", 2);
    entry.placeholder = std::move(placeholder);
    nodes.push_back(label);
    nodes.push_back(entry);
    return nodes.size() - 1;
  };
  labelled("Name", "0.0.9", "");
  nodes[labelled("Disabled field", "0.0.8", "Disabled field")].enabled = false;
  std::size_t hidden = labelled("Hidden field", "0.0.7", "Hidden field");
  nodes[hidden].showing = false;
  nodes[hidden - 1].showing = false;
  labelled("Search field", "0.0.6", "Search field");
  return nodes;
}

TEST(SessionAxFocus, ALabelStandsForItsElementAndUnusableElementsAreNeverChosen) {
  Scripted scripted;
  scripted.tree = tree_of(form_nodes());
  auto name = focus_text(query("Name"), scripted.calls());
  ASSERT_TRUE(name) << name.error().to_string();
  EXPECT_EQ((std::pair{name->path, name->role}), (std::pair<std::string, std::string>{"0.0.9", "AXTextField"}));
  EXPECT_EQ(scripted.focus_requests.back().path, "0.0.9");

  // "field" matches all three labelled entries: only the usable one is chosen.
  auto field = focus_text(query("field"), scripted.calls());
  ASSERT_TRUE(field) << field.error().to_string();
  EXPECT_EQ(field->path, "0.0.6");

  const std::size_t focused = scripted.focus_requests.size();
  const std::pair<FocusTextOptions, std::string> refused[] = {
      {query("Disabled field"), "AX text node matching query Disabled field is not enabled"},
      {query("Hidden field"), "AX text node matching query Hidden field is not showing"},
      {query("Disabled field", "AXTextField"), "AX text node matching query Disabled field is not enabled"},
      {FocusTextOptions{FocusTextOptions::Path{"0.0.8"}, "org.example.KivFocus", std::nullopt},
       "AX candidate path 0.0.8 is not enabled"},
      {FocusTextOptions{FocusTextOptions::Path{"0.0.7"}, "org.example.KivFocus", std::nullopt},
       "AX candidate path 0.0.7 is not showing"},
  };
  for (const auto& [options, message] : refused) {
    auto outcome = focus_text(options, scripted.calls());
    ASSERT_FALSE(outcome) << message;
    EXPECT_EQ(outcome.error().to_string(), message);
  }
  EXPECT_EQ(scripted.focus_requests.size(), focused);  // nothing was focused
  std::vector<ObservedAxNode> both = form_nodes();
  both[5].showing = false;  // the insensitive entry hidden as well
  EXPECT_EQ(unusable_matches(both, "disabled FIELD"), "is not enabled or not showing");
  EXPECT_FALSE(unusable_matches(both, "zzz"));
  EXPECT_FALSE(unusable_matches(both, "search"));
}

TEST(SessionAxFocus, TreeDecoding) {
  NativeAxTreeResponse uneven = tree_of(fixture_nodes());
  uneven.helps.pop_back();
  EXPECT_EQ(decode_ax_tree_response(uneven).error(), "native AX tree response had mismatched AX node vector lengths");
  NativeAxTreeResponse short_labels = tree_of(fixture_nodes());
  short_labels.labelled_paths.pop_back();
  EXPECT_EQ(decode_ax_tree_response(short_labels).error(),
            "native AX tree response had mismatched AX node vector lengths");
  EXPECT_EQ(decode_ax_tree_response(tree_of({})).error(), "AX tree report contained no nodes");
  NativeAxTreeResponse deep = tree_of(fixture_nodes());
  deep.depths[1] = -1;
  EXPECT_EQ(decode_ax_tree_response(deep).error(),
            "native AX tree response had invalid depth -1: out of range integral type conversion attempted");
  EXPECT_EQ(decode_ax_tree_response(tree_of(fixture_nodes(), 1LL << 40)).error(),
            "native AX tree response had invalid pid 1099511627776: out of range integral type conversion attempted");
  NativeAxTreeResponse failed;
  failed.error_message = "no accessibility bus";
  failed.recovery_hint = "start one";
  EXPECT_EQ(decode_ax_tree_response(failed).error(),
            "macos native capture_ax_tree failed: no accessibility bus; recovery=start one");
  Scripted scripted;
  scripted.tree = failed;
  auto focus = focus_text(query("Email"), scripted.calls());
  ASSERT_FALSE(focus);
  EXPECT_EQ(focus.error().category(), DriverErrorCategory::Backend);
}

TEST(SessionAxFocus, NativeMessagesByTheirWords) {
  struct Case {
    std::string message;
    std::optional<std::string> hint;
    DriverErrorCategory category;
    std::string text;
  };
  const Case cases[] = {
      {"AX path index 9 is out of range at 0.0", "capture the tree again", DriverErrorCategory::StaleObservation,
       "AX path index 9 is out of range at 0.0: capture the tree again"},
      {"Tree likely shifted", std::nullopt, DriverErrorCategory::StaleObservation, "Tree likely shifted"},
      {"Accessibility permission is missing", "grant it", DriverErrorCategory::PermissionDenied,
       "accessibility permission was denied: Accessibility permission is missing; recovery: grant it"},
      {"AX path must begin with 0", "use a captured path", DriverErrorCategory::InvalidInput,
       "AX path must begin with 0; recovery: use a captured path"},
      {"segment x is not a non-negative integer", std::nullopt, DriverErrorCategory::InvalidInput,
       "segment x is not a non-negative integer"},
      {"expected role AXTextField, found AXButton", "recapture", DriverErrorCategory::RoleMismatch,
       "expected role AXTextField, found AXButton: recapture"},
      {"bus went away", "retry", DriverErrorCategory::Backend, "bus went away; recovery: retry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    NativeAxFocusResponse response;
    response.error_message = c.message;
    response.recovery_hint = c.hint;
    auto decoded = decode_ax_focus_response(response);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().category(), c.category);
    EXPECT_EQ(decoded.error().to_string(), c.text);
  }
}

}  // namespace
}  // namespace kiv::driver_macos::accessibility
