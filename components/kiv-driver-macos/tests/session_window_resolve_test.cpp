// Resolving window selectors over scripted listings.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include "kiv/driver_macos/native_call.hpp"
#include "kiv/driver_macos/window_api.hpp"
#include "session_window_fakes.hpp"

namespace kiv::driver_macos {
namespace {

constexpr std::int64_t kEveryWindow = std::numeric_limits<std::int64_t>::max();

using kiv::driver_common::AppSelector;
using kiv::driver_common::DriverError;
using kiv::driver_common::TextMatcher;
using kiv::driver_common::WindowSelector;
using test::listing;
using test::Row;

AppSelector bundle(TextMatcher matcher) { return AppSelector{std::move(matcher), std::nullopt, std::nullopt, false}; }
AppSelector name(TextMatcher matcher) { return AppSelector{std::nullopt, std::move(matcher), std::nullopt, false}; }
AppSelector frontmost() { return AppSelector{std::nullopt, std::nullopt, std::nullopt, true}; }

struct Expected {
  std::string id;  // the resolved window's reference
  bool is_main = false;
};

struct ResolveCase {
  const char* name;
  native::NativeWindowListResponse listed;
  WindowSelector selector;
  std::variant<Expected, DriverError> expected;
};

// Two untitled windows of one bundle, a third application, and a hidden row.
const auto kTwoUntitled = listing({
    {"Pad", "com.x.y", "", 1, 10, 0, 0, 0, 400, 300},
    {"Other", "org.other", "Other main", 2, 20, 0, 0, 0, 800, 600},
    {"Pad", "com.x.y", "", 3, 10, 0, 50, 50, 500, 400},
    {"Pad", "com.x.y", "Hidden", 4, 10, 0, 0, 0, 0, 0},
});

// Windows of one application with titles, layers and sizes that rank them.
const auto kRanked = listing({
    {"Pad", "com.x.y", "Palette", 5, 10, 3, 0, 0, 900, 900},      // floating layer
    {"Pad", "com.x.y", "Narrow", 6, 10, 0, 0, 0, 159, 1000},       // never a candidate
    {"Pad", "com.x.y", "Doc A", 7, 10, 0, 0, 0, 600, 400},
    {"Pad", "com.x.y", "Doc B", 8, 10, 0, 0, 0, 600, 400},         // equal to Doc A
    {"Pad", "com.x.y", "", 9, 10, 0, 0, 0, 1000, 1000},            // untitled
    {"Other", "org.other", "Doc A", 10, 20, 0, 0, 0, 300, 200},
});

TEST(SessionWindowResolve, SelectorTable) {
  const ResolveCase cases[] = {
      {"exact bundle, two visible windows", kTwoUntitled, {std::nullopt, bundle(TextMatcher::exact("com.x.y")), false},
       session::invalid_input("window selector was ambiguous: 2 windows matched")},
      {"exact bundle, one visible window",
       listing({{"Pad", "com.x.y", "", 1, 10, 0, 0, 0, 400, 300}, {"Other", "org.other", "", 2, 20, 0, 0, 0, 800, 600}}),
       {std::nullopt, bundle(TextMatcher::exact("com.x.y")), false}, Expected{"1", false}},
      {"bundle in another letter case still resolves the application", kTwoUntitled,
       {std::nullopt, bundle(TextMatcher::exact("COM.X.Y")), true}, Expected{"3", true}},
      {"main visible: largest titled layer-0 window, first of equals", kRanked,
       {std::nullopt, bundle(TextMatcher::exact("com.x.y")), true}, Expected{"7", true}},
      {"main visible by name", kRanked, {std::nullopt, name(TextMatcher::exact("pad")), true}, Expected{"7", true}},
      {"exact title of one candidate, not ranked first", kRanked,
       {TextMatcher::exact("Doc B"), bundle(TextMatcher::exact("com.x.y")), false}, Expected{"8", false}},
      {"exact title of the first candidate", kRanked,
       {TextMatcher::exact("Doc A"), bundle(TextMatcher::exact("com.x.y")), true}, Expected{"7", true}},
      {"exact title of two candidates falls back to the observed windows",
       listing({{"Pad", "com.x.y", "Same", 1, 10, 0, 0, 0, 400, 300}, {"Pad", "com.x.y", "Same", 2, 10, 0, 0, 0, 400, 300}}),
       {TextMatcher::exact("Same"), bundle(TextMatcher::exact("com.x.y")), false},
       session::invalid_input("window selector was ambiguous: 2 windows matched")},
      {"a 159-wide window is never a candidate", kRanked,
       {TextMatcher::exact("Narrow"), bundle(TextMatcher::exact("com.x.y")), false}, Expected{"6", false}},
      {"only windows of at least 160x120 are candidates",
       listing({{"Thin", "com.thin", "Tall titled", 1, 5, 0, 0, 0, 159, 2000}, {"Thin", "com.thin", "", 2, 5, 0, 0, 0, 160, 120}}),
       {std::nullopt, bundle(TextMatcher::exact("com.thin")), true}, Expected{"2", true}},
      {"blank application text", kRanked, {std::nullopt, bundle(TextMatcher::exact("  ")), false},
       session::invalid_input("app selector cannot be empty")},
      {"contains bundle without a pid", kRanked, {std::nullopt, bundle(TextMatcher::contains("com")), false},
       session::invalid_input("window selector app must use bundle, name, pid, or frontmost")},
      {"contains name without a bundle", kRanked, {std::nullopt, name(TextMatcher::contains("Pad")), false},
       session::invalid_input("window selector app must use bundle, name, pid, or frontmost")},
      {"neither matcher", kRanked, {std::nullopt, AppSelector{}, false},
       session::invalid_input("window selector app must use bundle, name, pid, or frontmost")},
      {"pid with a contains bundle filters by both", kRanked,
       {TextMatcher::exact("Doc A"), AppSelector{TextMatcher::contains("org"), std::nullopt, 20u, false}, false},
       Expected{"10", false}},
      {"pid alone, several windows", kRanked, {std::nullopt, AppSelector{std::nullopt, std::nullopt, 10u, false}, false},
       session::invalid_input("window selector was ambiguous: 5 windows matched")},
      {"no app: title contains", kRanked, {TextMatcher::contains("Pal"), std::nullopt, false}, Expected{"5", false}},
      {"no app: nothing matches", kRanked, {TextMatcher::exact("Nothing"), std::nullopt, false},
       session::not_found("window selector")},
      {"no app, main visible: nothing matches", kRanked, {TextMatcher::exact("Nothing"), std::nullopt, true},
       session::not_found("main visible window")},
      {"name selector with a contains title compares the name with bundle ids", kRanked,
       {TextMatcher::contains("Doc"), bundle(TextMatcher::exact("Pad")), true},
       session::not_found("main visible window")},
      {"name selector, no title, no main: the observed route keeps nothing", kRanked,
       {std::nullopt, bundle(TextMatcher::exact("Pad")), false}, session::not_found("window selector")},
      {"name heuristic: a word of a longer application name",
       listing({{"Code Editor Pro", "", "main.cpp", 3, 30, 0, 0, 0, 800, 600}}),
       {std::nullopt, name(TextMatcher::exact("code")), true}, Expected{"3", true}},
      {"frontmost bundle fallback",
       listing({{"Front", "", "Front doc", 3, 30, 0, 0, 0, 800, 600}}, "Front", "com.front.app", "Front doc"),
       {std::nullopt, bundle(TextMatcher::exact("com.front.app")), true}, Expected{"3", true}},
      {"frontmost: no front application: first visible row",
       listing({{"Hidden", "h.h", "", 1, 1, 0, 0, 0, 0, 10}, {"Pad", "com.x.y", "", 2, 10, 0, 0, 0, 5, 5},
                {"Other", "org.other", "", 3, 20, 0, 0, 0, 500, 500}}),
       {std::nullopt, frontmost(), false}, Expected{"2", true}},
      {"frontmost: bundle ignoring case and the front title",
       listing({{"Pad", "com.x.y", "Doc A", 1, 10, 0, 0, 0, 400, 300}, {"Pad", "com.x.y", "Doc B", 2, 10, 0, 0, 0, 400, 300},
                {"Other", "org.other", "Doc B", 3, 20, 0, 0, 0, 400, 300}},
               "Pad", "COM.X.Y", "Doc B"),
       {std::nullopt, frontmost(), false}, Expected{"2", true}},
      {"frontmost: front title only",
       listing({{"Pad", "com.x.y", "Doc A", 1, 10, 0, 0, 0, 400, 300}, {"Other", "org.other", "Doc B", 3, 20, 0, 0, 0, 400, 300}},
               "", "", "Doc B"),
       {std::nullopt, frontmost(), false}, Expected{"3", true}},
      {"frontmost: the selector's title must match too",
       listing({{"Pad", "com.x.y", "Doc A", 1, 10, 0, 0, 0, 400, 300}}, "Pad", "com.x.y", ""),
       {TextMatcher::exact("Doc Z"), frontmost(), false}, session::not_found("frontmost window")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScriptedLister lister{{c.listed}, {}};
    auto resolved = WindowApi({lister.lister(), {}, {}, {}}).resolve(c.selector);
    if (const auto* expected = std::get_if<Expected>(&c.expected)) {
      ASSERT_TRUE(resolved.ok()) << resolved.error().to_string();
      EXPECT_EQ(resolved->reference.id, expected->id);
      EXPECT_EQ(resolved->is_main, expected->is_main);
    } else {
      ASSERT_FALSE(resolved.ok()) << resolved->reference.id;
      EXPECT_EQ(resolved.error(), std::get<DriverError>(c.expected));
    }
    // Resolution searches every window, not only the listing's 256 rows.
    EXPECT_EQ(lister.requests.front(), (native::NativeWindowListRequest{kEveryWindow, ""}));
  }
}

TEST(SessionWindowResolve, AnUnknownNameListsOnceMoreFilteredByIt) {
  test::ScriptedLister lister{{kRanked, listing({})}, {}};
  auto resolved = WindowApi({lister.lister(), {}, {}, {}}).resolve({std::nullopt, name(TextMatcher::exact("Nope")), true});
  ASSERT_FALSE(resolved.ok());
  EXPECT_EQ(resolved.error(), session::not_found("visible application \"Nope\""));
  EXPECT_EQ(resolved.error().to_string(), "visible application \"Nope\" was not found");
  ASSERT_EQ(lister.requests.size(), 2u);
  EXPECT_EQ(lister.requests[1], (native::NativeWindowListRequest{kEveryWindow, "Nope"}));
}

TEST(SessionWindowResolve, TheFilteredListingReplacesTheFirst) {
  test::ScriptedLister lister{
      {kRanked, listing({{"Late", "com.late", "Late window", 50, 5, 0, 0, 0, 400, 300}})}, {}};
  auto resolved =
      WindowApi({lister.lister(), {}, {}, {}}).resolve({std::nullopt, name(TextMatcher::exact(" Late ")), true});
  ASSERT_TRUE(resolved.ok()) << resolved.error().to_string();
  EXPECT_EQ(resolved->reference.id, "50");
  ASSERT_EQ(lister.requests.size(), 2u);
  EXPECT_EQ(lister.requests[1].app_filter, " Late ");  // untrimmed
}

TEST(SessionWindowResolve, ListingFailuresAreBackend) {
  auto failed = kRanked;
  failed.error_message = "no server";
  test::ScriptedLister first{{failed}, {}};
  EXPECT_EQ(WindowApi({first.lister(), {}, {}, {}}).resolve({}).error(),
            session::backend("macos native list_windows failed: no server; recovery=retry or run kiv doctor"));

  test::ScriptedLister second{{kRanked, failed}, {}};
  EXPECT_EQ(WindowApi({second.lister(), {}, {}, {}}).resolve({std::nullopt, name(TextMatcher::exact("Nope")), false}).error(),
            session::backend("macos native list_windows failed: no server; recovery=retry or run kiv doctor"));
}

TEST(SessionWindowResolve, AppSelectorParsing) {
  using support::selector::parse_app_selector;
  const std::pair<const char*, std::optional<types::AppSelector>> cases[] = {
      {" com.example.App ", types::AppSelector{"com.example.App", "com.example.App", std::nullopt}},
      {"org.x_y-z.1", types::AppSelector{"org.x_y-z.1", "org.x_y-z.1", std::nullopt}},
      {"Text Edit", types::AppSelector{"Text Edit", std::nullopt, "Text Edit"}},
      {"Xmessage", types::AppSelector{"Xmessage", std::nullopt, "Xmessage"}},
      {"com.x y", types::AppSelector{"com.x y", std::nullopt, "com.x y"}},
      {"com.é", types::AppSelector{"com.é", std::nullopt, "com.é"}},
      {"  ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto parsed = parse_app_selector(text);
    if (expected) {
      ASSERT_TRUE(parsed.ok());
      EXPECT_EQ(*parsed, *expected);
    } else {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error(), "app selector cannot be empty");
    }
  }
}

TEST(SessionWindowResolve, AppContainsWindow) {
  using support::general::app_contains_window;
  EXPECT_TRUE(app_contains_window(" Code ", "code editor pro"));
  EXPECT_TRUE(app_contains_window("Code Editor Pro Max", "CODE EDITOR"));
  EXPECT_TRUE(app_contains_window("anything", "  "));
  EXPECT_FALSE(app_contains_window("code", "Editor"));
  EXPECT_FALSE(app_contains_window("Ärger", "ärger"));  // only ASCII letters fold
}

TEST(SessionWindowResolve, ResolvedApplicationRef) {
  using namespace support::selector;
  const auto snapshot = *native::window::decode_window_response(listing({
      {"Pad", "", "", 1, 30, 0, 0, 0, 800, 800},
      {"Pad", " ", "Small", 2, 10, 0, 0, 0, 100, 100},
      {"Pad", "com.pad", "Big", 3, 20, 0, 0, 0, 500, 500},
      {"pad helper", "com.pad.helper", "Big", 4, 10, 0, 0, 0, 500, 500},
  }));
  auto by_name = resolve_app_ref(snapshot, *parse_app_selector("PAD"));
  ASSERT_TRUE(by_name.ok());
  EXPECT_EQ(by_name->resolution, "app-name-exact");
  EXPECT_EQ(by_name->bundle_id, "com.pad");  // first not blank, untrimmed
  EXPECT_EQ(by_name->process_ids, (std::vector<std::int64_t>{10, 20, 30}));
  EXPECT_EQ(by_name->app_name, "Pad");

  auto heuristic = resolve_app_ref(snapshot, *parse_app_selector("helper"));
  ASSERT_TRUE(heuristic.ok());
  EXPECT_EQ(heuristic->resolution, "app-name-heuristic");
  EXPECT_EQ(heuristic->app_name, "pad helper");

  auto missing = resolve_app_ref(snapshot, *parse_app_selector("com.\"none\""));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "could not resolve a visible app reference for selector \"com.\\\"none\\\"\"");

  // Among rows of equal rank the last listed names the application.
  const auto equal = *native::window::decode_window_response(
      listing({{"First", "", "T", 1, 1, 0, 0, 0, 10, 10}, {"Second", "", "T", 2, 2, 0, 0, 0, 10, 10}}));
  std::vector<const types::ObservedWindow*> rows{&equal.windows[0], &equal.windows[1]};
  EXPECT_EQ(build_resolved_app_ref({}, std::nullopt, rows, "app-name-exact").app_name, "Second");
}

TEST(SessionWindowResolve, WindowsOfAResolvedApplication) {
  using support::selector::window_matches_resolved_app;
  const types::ResolvedAppRef with_bundle{{}, "Pad", "com.pad", {10}, "bundle-id-exact"};
  const types::ResolvedAppRef without_bundle{{}, "Pad", std::nullopt, {10}, "app-name-exact"};
  struct Case {
    const char* name;
    types::ObservedWindow row;
    bool with_bundle;
    bool without_bundle;
  };
  const Case cases[] = {
      {"same bundle, other case", {"X", "COM.PAD", "", 1, 99}, true, false},
      {"other bundle, same pid", {"Pad", "com.other", "", 1, 10}, false, true},
      {"blank bundle, same pid", {"X", " ", "", 1, 10}, true, true},
      {"blank bundle, same name", {"pad", "", "", 1, 99}, true, true},
      {"blank bundle, nothing shared", {"X", "", "", 1, 99}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(window_matches_resolved_app(c.row, with_bundle), c.with_bundle);
    EXPECT_EQ(window_matches_resolved_app(c.row, without_bundle), c.without_bundle);
  }
}

TEST(SessionWindowResolve, CandidatesRankFilterAndPlaceOnDisplays) {
  using namespace support::selector;
  const auto snapshot = *native::window::decode_window_response(kRanked);
  const types::ResolvedAppRef app{{}, "Pad", "com.x.y", {10}, "bundle-id-exact"};
  const DisplayDescriptors displays{{"1", "display_0", 0, 0, 600, 400}, {"2", "display_1", 0, 0, 2000, 2000}};
  auto candidates = build_window_candidates(snapshot, app, displays);
  ASSERT_EQ(candidates.size(), 4u);
  std::vector<std::string> order;
  for (const auto& c : candidates) order.push_back(c.native_window_id);
  EXPECT_EQ(order, (std::vector<std::string>{"7", "8", "9", "5"}));
  EXPECT_EQ(candidates[0].strategy, "largest-visible-normal-window");
  EXPECT_EQ(candidates[1].strategy, "visible-app-window");
  EXPECT_TRUE(candidates[0].is_primary);
  EXPECT_FALSE(candidates[1].is_primary);
  EXPECT_EQ(candidates[3].rank, 3u);
  EXPECT_EQ(candidates[2].area, 1000000);
  EXPECT_EQ(candidates[0].display_id, "1");  // edges included
  EXPECT_EQ(candidates[0].display_name, "display_0");
  EXPECT_EQ(candidates[2].display_id, "2");
  EXPECT_TRUE(candidates[2].fully_contained);

  struct FilterCase {
    types::WindowSelection selection;
    std::vector<std::string> kept;
  };
  const FilterCase filters[] = {
      {{"window_8", std::nullopt, std::nullopt}, {"8"}},
      {{"9", std::nullopt, std::nullopt}, {"9"}},
      {{std::nullopt, "5", std::nullopt}, {"5"}},
      {{std::nullopt, std::nullopt, "Doc A"}, {"7"}},
      {{"window_7", std::nullopt, "Doc B"}, {}},
      {{}, {"7", "8", "9", "5"}},
  };
  for (const auto& f : filters) {
    std::vector<std::string> kept;
    for (const auto& c : filter_window_candidates(candidates, f.selection)) kept.push_back(c.native_window_id);
    EXPECT_EQ(kept, f.kept);
  }

  EXPECT_EQ(resolve_window_candidate(snapshot, app, {}, {}).error(),
            "could not resolve a fully contained visible window; inspect `window.list`");
  EXPECT_EQ(resolve_window_candidate(snapshot, app, displays, {})->native_window_id, "7");
  EXPECT_EQ(resolve_window_candidate(snapshot, app, {}, {std::nullopt, std::nullopt, "Nothing"}).error(),
            "no window candidate matched the explicit selector; inspect `window.list` and refresh --window_ref, "
            "--native_window_id, or --title");
  const auto twins = *native::window::decode_window_response(
      listing({{"Pad", "com.x.y", "Same", 1, 10, 0, 0, 0, 400, 300}, {"Pad", "com.x.y", "Same", 2, 10, 0, 0, 0, 400, 300}}));
  EXPECT_EQ(resolve_window_candidate(twins, app, {}, {std::nullopt, std::nullopt, "Same"}).error(),
            "multiple window candidates matched title; inspect `window.list` and provide --window_ref or "
            "--native_window_id");
}

TEST(SessionWindowResolve, MatchingAndSelectionOfTitles) {
  EXPECT_TRUE(matches_text("Save", TextMatcher::exact("Save")));
  EXPECT_FALSE(matches_text("Save", TextMatcher::exact("save")));
  EXPECT_FALSE(matches_text("Save ", TextMatcher::exact("Save")));
  EXPECT_TRUE(matches_text("Saved file", TextMatcher::contains("ved f")));
  EXPECT_TRUE(matches_text("", TextMatcher::contains("")));
  EXPECT_FALSE(matches_text("", TextMatcher::contains("a")));

  EXPECT_EQ(window_selection_from_selector({TextMatcher::exact("Doc"), std::nullopt, false}),
            (types::WindowSelection{std::nullopt, std::nullopt, "Doc"}));
  EXPECT_TRUE(window_selection_from_selector({TextMatcher::contains("Doc"), std::nullopt, false}).empty());
  EXPECT_TRUE(window_selection_from_selector({}).empty());
}

}  // namespace
}  // namespace kiv::driver_macos
