#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv/base/json.hpp"
#include "kiv/scan/association.hpp"
#include "kiv/scan/coverage.hpp"
#include "kiv/scan/coverage_artifact.hpp"
#include "kiv/tracing/artifact.hpp"

namespace kiv::scan {
namespace {

std::string compact(const CoverageView& view) { return kiv::base::to_json_compact(kiv::base::Json(view)); }

TEST(ScanAssociation, WorkedExample) {
  const std::vector<FrameObservation> previous = {{"o1", "Submit"}, {"o2", "Cancel"}, {"o3", "Cancel"}};
  const std::vector<FrameObservation> current = {{"p1", "Submit"}, {"p2", "Cancel"}, {"p3", "Help"}};
  auto results = associate_adjacent_frames(previous, current);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0], AssociationResult(Matched{"track-Submit", "o1", "p1"}));
  EXPECT_EQ(results[1], AssociationResult(Ambiguous{"Cancel", {"o2", "o3"}, "ambiguous_association",
                                                    "multiple previous observations match label=Cancel"}));
  EXPECT_EQ(results[2], AssociationResult(NewTrack{"track-Help", "p3"}));

  CoverageView view = build_coverage_view_for_sequence(2, std::string("f2"), results);
  EXPECT_EQ(compact(view),
            "{\"entries\":[{\"track_id\":\"track-Submit\",\"last_seen_frame_id\":\"f2\",\"observation_count\":2},"
            "{\"track_id\":\"track-Help\",\"last_seen_frame_id\":\"f2\",\"observation_count\":1}],"
            "\"status\":{\"state\":\"incomplete\",\"reason\":\"open uncertainties or negative evidence remain\","
            "\"open_uncertainty_codes\":[\"ambiguous_association\"],\"negative_evidence\":[]}}");
}

TEST(ScanAssociation, LabelsMatchExactly) {
  struct Case {
    std::string previous;
    std::string current;
    bool matched;
  };
  const std::vector<Case> cases = {
      {"OK", "OK", true}, {"OK", "ok", false}, {"Save", "Save ", false}, {" Save", "Save", false}, {"", "", true},
      {"caf\xc3\xa9", "cafe\xcc\x81", false},
  };
  for (const auto& c : cases) {
    auto results = associate_adjacent_frames({{"a", c.previous}}, {{"b", c.current}});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(std::holds_alternative<Matched>(results[0]), c.matched) << "[" << c.previous << "] [" << c.current << "]";
  }
}

TEST(ScanAssociation, NothingIsDeduplicated) {
  auto results = associate_adjacent_frames({{"s0", "Save"}}, {{"s1", "Save"}, {"s2", "Save"}});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], AssociationResult(Matched{"track-Save", "s0", "s1"}));
  EXPECT_EQ(results[1], AssociationResult(Matched{"track-Save", "s0", "s2"}));
  CoverageView view = build_coverage_view_for_sequence(2, std::string("f"), results);
  ASSERT_EQ(view.entries.size(), 2u);
  EXPECT_EQ(view.entries[0], (CoverageEntry{"track-Save", "f", 2}));
  EXPECT_EQ(view.entries[1], (CoverageEntry{"track-Save", "f", 2}));
  EXPECT_TRUE(view.status.is_complete());

  EXPECT_TRUE(associate_adjacent_frames({{"a", "x"}}, {}).empty());
  EXPECT_TRUE(associate_adjacent_frames({}, {}).empty());
}

TEST(ScanCoverage, EdgeCases) {
  struct Case {
    std::string name;
    std::size_t frame_count;
    std::optional<std::string> frame_id;
    std::vector<FrameObservation> previous;
    std::vector<FrameObservation> current;
    std::string expected;
  };
  const std::string incomplete =
      "\"status\":{\"state\":\"incomplete\",\"reason\":\"open uncertainties or negative evidence remain\",";
  const std::vector<Case> cases = {
      {"three new tracks", 2, "f2", {}, {{"a", "A"}, {"b", "B"}, {"c", "C"}},
       "{\"entries\":[{\"track_id\":\"track-A\",\"last_seen_frame_id\":\"f2\",\"observation_count\":1},"
       "{\"track_id\":\"track-B\",\"last_seen_frame_id\":\"f2\",\"observation_count\":1},"
       "{\"track_id\":\"track-C\",\"last_seen_frame_id\":\"f2\",\"observation_count\":1}],"
       "\"status\":{\"state\":\"complete\"}}"},
      {"current empty", 2, "f2", {{"a", "A"}}, {},
       "{\"entries\":[]," + incomplete +
           "\"open_uncertainty_codes\":[],\"negative_evidence\":[{\"code\":\"no_new_observation\","
           "\"after_frame_id\":\"f2\"}]}}"},
      {"both empty", 3, "f3", {}, {},
       "{\"entries\":[]," + incomplete +
           "\"open_uncertainty_codes\":[],\"negative_evidence\":[{\"code\":\"no_new_observation\","
           "\"after_frame_id\":\"f3\"}]}}"},
      {"single frame", 1, "f1", {}, {}, "{\"entries\":[],\"status\":{\"state\":\"complete\"}}"},
      {"no frames", 0, std::nullopt, {}, {}, "{\"entries\":[],\"status\":{\"state\":\"complete\"}}"},
      {"two ambiguous", 2, "f2", {{"a", "X"}, {"b", "X"}}, {{"c", "X"}, {"d", "X"}},
       "{\"entries\":[]," + incomplete +
           "\"open_uncertainty_codes\":[\"ambiguous_association\",\"ambiguous_association\"],"
           "\"negative_evidence\":[]}}"},
      {"absent frame id", 2, std::nullopt, {{"a", "A"}}, {{"b", "A"}},
       "{\"entries\":[{\"track_id\":\"track-A\",\"last_seen_frame_id\":\"\",\"observation_count\":2}],"
       "\"status\":{\"state\":\"complete\"}}"},
      {"absent frame id, empty current", 2, std::nullopt, {}, {},
       "{\"entries\":[]," + incomplete +
           "\"open_uncertainty_codes\":[],\"negative_evidence\":[{\"code\":\"no_new_observation\","
           "\"after_frame_id\":\"\"}]}}"},
  };
  for (const auto& c : cases) {
    auto associations = c.frame_count >= 2 ? associate_adjacent_frames(c.previous, c.current)
                                           : std::vector<AssociationResult>{};
    EXPECT_EQ(compact(build_coverage_view_for_sequence(c.frame_count, c.frame_id, associations)), c.expected)
        << c.name;
  }
}

TEST(ScanCoverageArtifact, WritesTheVersionedDocument) {
  kiv::base::Json document(ScanCoverageArtifact{CoverageView{}});
  kiv::tracing::BoundedBuffer buffer(4194304);
  EXPECT_EQ(kiv::tracing::write_json_bounded(document, buffer), std::nullopt);
  EXPECT_EQ(buffer.bytes(), "{\"schema\":\"kiv.scan.coverage.v1\",\"coverage\":{\"entries\":[],\"status\":{\"state\":"
                            "\"complete\"}}}");
}

TEST(ScanCoverageArtifact, StopsAtTheFirstRefusedWrite) {
  CoverageView view;
  for (int k = 0; k < 50; ++k) view.entries.push_back(CoverageEntry{"track-" + std::to_string(k), "f2", 1});
  kiv::base::Json document(ScanCoverageArtifact{view});
  const std::string whole = kiv::base::to_json_compact(document);
  kiv::tracing::BoundedBuffer buffer(200);
  EXPECT_EQ(kiv::tracing::write_json_bounded(document, buffer), std::optional<std::string>("JSON artifact is too large"));
  EXPECT_TRUE(buffer.refused());
  // Only what was accepted before the refusal, and it is a prefix of the whole text.
  EXPECT_LE(buffer.bytes().size(), 200u);
  EXPECT_FALSE(buffer.bytes().empty());
  EXPECT_EQ(whole.substr(0, buffer.bytes().size()), buffer.bytes());
  EXPECT_FALSE(buffer.write("x"));
}

}  // namespace
}  // namespace kiv::scan
