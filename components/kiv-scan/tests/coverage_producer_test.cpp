#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv/base/json.hpp"
#include "kiv/scan/producer/coverage.hpp"
#include "scan_fixtures.hpp"

namespace kiv::scan {
namespace {

using testing::entry_text;
using testing::png_bytes;
using testing::ScratchDir;
using testing::write_file;

TEST(ScanLexicalParent, Table) {
  struct Case {
    std::string path;
    std::optional<std::string> parent;
  };
  const std::vector<Case> cases = {
      {"fixtures/coverage/login-basic", "fixtures/coverage"},
      {"fixtures/coverage", "fixtures"},
      {"fixtures/coverage/login-basic/", "fixtures/coverage"},
      {"fixtures/coverage//", "fixtures"},
      {"a//b", "a"},
      {"/srv/fixtures/coverage/login-basic", "/srv/fixtures/coverage"},
      {"/srv", "/"},
      {"//srv", "/"},
      {"coverage", ""},
      {"coverage/", ""},
      {"./x", "."},
      {".", ""},
      {"../..", ".."},
      {"", std::nullopt},
      {"/", std::nullopt},
      {"///", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parent = lexical_parent(c.path);
    if (c.parent) {
      ASSERT_TRUE(parent.has_value()) << c.path;
      EXPECT_EQ(parent->native(), *c.parent) << c.path;
    } else {
      EXPECT_FALSE(parent.has_value()) << c.path << " -> " << parent->native();
    }
  }
}

// A scratch tree with fixtures/frames/<name> and fixtures/coverage/<scenario>.
class CoverageTree {
 public:
  std::filesystem::path fixtures() const { return dir_ / "fixtures"; }

  // Frames named after their ids, listed in the order given.
  void frames(const std::string& name, const std::vector<std::pair<std::string, unsigned>>& frames) {
    std::string text = "{\"scenario\":\"s\",\"frames\":[";
    for (std::size_t k = 0; k < frames.size(); ++k) {
      const auto& [id, index] = frames[k];
      text += (k ? "," : "") + entry_text(id, index, id + ".png");
      write_file(fixtures() / "frames" / name / (id + ".png"), png_bytes(4, 4));
    }
    write_file(fixtures() / "frames" / name / "manifest.json", text + "]}");
  }

  std::filesystem::path scenario(const std::string& name, const std::string& manifest) {
    auto dir = fixtures() / "coverage" / name;
    write_file(dir / "manifest.json", manifest);
    return dir;
  }

 private:
  ScratchDir dir_;
};

std::string scenario_manifest(const std::string& frame_fixture, const std::string& observations) {
  return "{\"scenario\":\"login-basic\",\"frame_fixture\":\"" + frame_fixture +
         "\",\"observations_by_frame\":" + observations + "}";
}

const std::string kLoginObservations =
    "[[{\"observation_id\":\"o1\",\"label\":\"Submit\"},{\"observation_id\":\"o2\",\"label\":\"Cancel\"}],"
    "[{\"observation_id\":\"p1\",\"label\":\"Submit\"}]]";

std::string outcome(const std::filesystem::path& scenario_dir) {
  auto view = build_coverage_fixture(scenario_dir);
  if (!view) return "error: " + view.error().to_string();
  return kiv::base::to_json_compact(kiv::base::Json(*view));
}

const std::string kLoginView =
    "{\"entries\":[{\"track_id\":\"track-Submit\",\"last_seen_frame_id\":\"f2\",\"observation_count\":2}],"
    "\"status\":{\"state\":\"complete\"}}";

TEST(ScanCoverageFixture, Outcomes) {
  CoverageTree tree;
  tree.frames("login", {{"f1", 0}, {"f2", 1}});
  tree.frames("three", {{"g1", 0}, {"g2", 1}, {"g3", 2}});
  tree.frames("shuffled", {{"h30", 30}, {"h10", 10}, {"h20", 20}});
  tree.frames("single", {{"k1", 4}});
  tree.frames("duplicate", {{"f1", 0}, {"f1", 1}});
  write_file(tree.fixtures() / "frames" / "empty" / "manifest.json", "{\"scenario\":\"s\",\"frames\":[]}");
  write_file(tree.fixtures() / "frames" / "a-file", "x");

  struct Case {
    std::string name;
    std::string manifest;
    std::string expected;
  };
  const std::string frames_dir = (tree.fixtures() / "frames").string();
  const std::vector<Case> cases = {
      {"login example", scenario_manifest("frames/login", kLoginObservations), kLoginView},
      {"absolute frame fixture", scenario_manifest(frames_dir + "/login", kLoginObservations), kLoginView},
      {"array form",
       "[\"s\",\"frames/login\",[[[\"o1\",\"Submit\"]],[[\"p1\",\"Submit\"]]]]", kLoginView},
      {"unknown keys skipped", "{\"x\":1," + scenario_manifest("frames/login", kLoginObservations).substr(1),
       kLoginView},
      {"empty last list", scenario_manifest("frames/login", "[[{\"observation_id\":\"o1\",\"label\":\"A\"}],[]]"),
       "{\"entries\":[],\"status\":{\"state\":\"incomplete\",\"reason\":\"open uncertainties or negative evidence "
       "remain\",\"open_uncertainty_codes\":[],\"negative_evidence\":[{\"code\":\"no_new_observation\","
       "\"after_frame_id\":\"f2\"}]}}"},
      {"count mismatch", scenario_manifest("frames/three", "[[],[]]"),
       "error: observations_by_frame length 2 does not match bundle frame count 3"},
      {"sorted by index",
       scenario_manifest("frames/shuffled",
                         "[[{\"observation_id\":\"a\",\"label\":\"Only10\"}],"
                         "[{\"observation_id\":\"b\",\"label\":\"Keep\"}],"
                         "[{\"observation_id\":\"c\",\"label\":\"Keep\"},{\"observation_id\":\"d\",\"label\":\"Only10\"}]]"),
       "{\"entries\":[{\"track_id\":\"track-Keep\",\"last_seen_frame_id\":\"h30\",\"observation_count\":2},"
       "{\"track_id\":\"track-Only10\",\"last_seen_frame_id\":\"h30\",\"observation_count\":1}],"
       "\"status\":{\"state\":\"complete\"}}"},
      {"single frame", scenario_manifest("frames/single", "[[{\"observation_id\":\"a\",\"label\":\"A\"}]]"),
       "{\"entries\":[],\"status\":{\"state\":\"complete\"}}"},
      {"duplicate frame id", scenario_manifest("frames/duplicate", "[[],[]]"),
       "error: duplicate frame_id in fixture: f1"},
      {"no frames", scenario_manifest("frames/empty", "[]"), "error: fixture contains no frames"},
      {"frame fixture is a file", scenario_manifest("frames/a-file", "[]"),
       "error: frame fixture not found at resolved path (frame_fixture=frames/a-file, resolved_path=" + frames_dir +
           "/a-file)"},
      {"frame fixture missing", scenario_manifest("frames/none", "[]"),
       "error: frame fixture not found at resolved path (frame_fixture=frames/none, resolved_path=" + frames_dir +
           "/none)"},
      {"missing frame_fixture", "{\"scenario\":\"s\",\"observations_by_frame\":[]}",
       "error: coverage fixture manifest invalid: missing field `frame_fixture` at line 1 column 43"},
      {"observation as text", scenario_manifest("frames/login", "[[\"o1\"]]"),
       "error: coverage fixture manifest invalid: invalid type: string \"o1\", expected struct ObservationFixture at "
       "line 1 column 87"},
      {"short observation", scenario_manifest("frames/login", "[[[\"o1\"]]]"),
       "error: coverage fixture manifest invalid: invalid length 1, expected struct ObservationFixture with 2 "
       "elements at line 1 column 89"},
      {"short manifest", "[\"s\",\"frames/login\"]",
       "error: coverage fixture manifest invalid: invalid length 2, expected struct CoverageFixture with 3 elements "
       "at line 1 column 20"},
      {"not utf-8", "{\"scenario\":\"\xff\"}", "error: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto dir = tree.scenario("case", c.manifest);
    EXPECT_EQ(outcome(dir), c.expected) << c.name;
  }
}

TEST(ScanCoverageFixture, ManifestMissing) {
  CoverageTree tree;
  auto dir = tree.fixtures() / "coverage" / "bare";
  std::filesystem::create_directories(dir);
  EXPECT_EQ(outcome(dir), "error: coverage fixture manifest missing: " + (dir / "manifest.json").string());
  std::filesystem::create_directory(dir / "manifest.json");
  EXPECT_EQ(outcome(dir), "error: coverage fixture manifest missing: " + (dir / "manifest.json").string());
}

// Runs in `dir` and returns to the previous working directory.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingDirectory() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

TEST(ScanCoverageFixture, RootResolutionFromTheWorkingDirectory) {
  CoverageTree tree;
  tree.frames("login", {{"f1", 0}, {"f2", 1}});
  tree.scenario("login-basic", scenario_manifest("frames/login", kLoginObservations));
  const auto absolute = tree.fixtures() / "coverage" / "login-basic";
  EXPECT_EQ(outcome(absolute), kLoginView);
  EXPECT_EQ(outcome(absolute.string() + "/"), kLoginView);
  {
    WorkingDirectory in(tree.fixtures().parent_path());
    EXPECT_EQ(outcome("fixtures/coverage/login-basic"), kLoginView);
  }
  {
    WorkingDirectory in(tree.fixtures());
    EXPECT_EQ(outcome("coverage/login-basic"), kLoginView);
  }
  {
    WorkingDirectory in(tree.fixtures() / "coverage");
    EXPECT_EQ(outcome("login-basic"),
              "error: frame fixture not found at resolved path (frame_fixture=frames/login, resolved_path=login-basic)");
  }
}

TEST(ScanCoverageFixture, RootOfTheFileSystemHasNoParent) {
  // "/login-basic" has the root as parent and no grandparent; the manifest
  // check comes first, so only a present manifest reaches the resolution.
  auto view = build_coverage_fixture("/login-basic");
  ASSERT_FALSE(view.ok());
  EXPECT_EQ(view.error().to_string(), "coverage fixture manifest missing: /login-basic/manifest.json");
  EXPECT_FALSE(lexical_parent("/").has_value());
  EXPECT_EQ(lexical_parent("/login-basic")->native(), "/");
}

}  // namespace
}  // namespace kiv::scan
