#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands_fixtures.hpp"
#include "kiv/cli_invoke/artifact.hpp"
#include "kiv/cli_invoke/commands/scan.hpp"
#include "kiv/tracing/context.hpp"
#include "kiv/tracing/dispatch.hpp"
#include "kiv/tracing/store.hpp"

namespace kiv::cli_invoke::commands {
namespace {

using namespace kiv::cli_invoke::commands::testing;
using namespace kiv::tracing;

// Accepts the first `accepted` artifacts (all when negative) and refuses
// the rest; keeps the records and the bytes of what it accepted.
class CountingStore final : public TracingStore {
 public:
  explicit CountingStore(int accepted) : accepted_(accepted) {}

  base::Status<StoreError> write(const TraceRecord& record) override {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
    return base::Ok{};
  }
  base::Result<ArtifactMetadata, StoreError> write_artifact(ArtifactRequest request) override {
    std::lock_guard lock(mutex_);
    if (accepted_ >= 0 && static_cast<int>(bytes_.size()) >= accepted_) {
      return base::err(store_error("kiv.tracing.store.artifact_write_failed"));
    }
    std::string bytes;
    auto source = std::move(request.source);
    for (;;) {
      auto chunk = source->next_chunk(1 << 16);
      if (!chunk || chunk->empty()) break;
      bytes.append(reinterpret_cast<const char*>(chunk->data()), chunk->size());
    }
    bytes_.push_back(std::move(bytes));
    return request.metadata();
  }
  base::Status<StoreError> flush() override { return base::Ok{}; }

  std::vector<std::string> bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  // The payloads of the events recorded, as JSON text.
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const TraceRecord& record : records_) {
      if (const auto* event = std::get_if<EventRecord>(&record)) {
        texts.push_back(event->schema.name().str() + " " + event->payload.text());
      }
    }
    return texts;
  }

 private:
  std::mutex mutex_;
  int accepted_;
  std::vector<std::string> bytes_;
  std::vector<TraceRecord> records_;
};

template <typename Body>
auto recorded(const std::shared_ptr<CountingStore>& store, Body body) {
  Dispatch dispatch = DispatchBuilder().tracing_store(store).build().value();
  auto outcome = with_default(dispatch, [&] { return Context::root(RunId::generate()).in_scope(body); });
  (void)dispatch.flush();
  return outcome;
}

class ScanFixtures : public ::testing::Test {
 protected:
  ScanFixtures() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-scan-cmd-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    std::vector<std::uint8_t> pixels(8 * 6 * 4, 0x7f);
    png = *artifact::encode_png({8, 6, pixels});
    write(root / "frame" / "frame-a.png", std::string(png.begin(), png.end()));
    write(root / "frame" / "manifest.json",
          R"({"scenario":"login-basic","frame_id":"frame-a","sequence_index":0,"captured_at_millis":250,)"
          R"("window_bounds":{"x":0,"y":0,"width":640,"height":480},)"
          R"("viewport_bounds":{"x":0,"y":40,"width":640,"height":440},"image":{"file_name":"frame-a.png"}})");
    for (const char* id : {"f1", "f2"}) write(root / "frames" / "login" / (std::string(id) + ".png"), std::string(png.begin(), png.end()));
    write(root / "frames" / "login" / "manifest.json",
          R"({"scenario":"s","frames":[)"
          R"({"frame_id":"f1","sequence_index":0,"captured_at_millis":1,"window_bounds":[0,0,8,6],"image":["f1.png"]},)"
          R"({"frame_id":"f2","sequence_index":1,"captured_at_millis":2,"window_bounds":[0,0,8,6],"image":["f2.png"]}]})");
    write(root / "coverage" / "login-basic" / "manifest.json",
          R"({"scenario":"login-basic","frame_fixture":"frames/login","observations_by_frame":)"
          R"([[{"observation_id":"o1","label":"Submit"},{"observation_id":"o2","label":"Cancel"}],)"
          R"([{"observation_id":"p1","label":"Submit"}]]})");
  }
  ~ScanFixtures() override {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  static void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  InvokeOutcome frame(ArgumentMap extra = {}) {
    extra["fixture-dir"] = (root / "frame").string();
    return scan::frame(input_for("scan.frame", std::move(extra))).run();
  }
  InvokeOutcome coverage() {
    return scan::coverage(input_for("scan.coverage", {{"fixture-dir", (root / "coverage" / "login-basic").string()}}))
        .run();
  }

  std::filesystem::path root;
  std::vector<std::uint8_t> png;
};

const Fields kFrameFields = {{"Frame ID", "frame-a"},         {"Sequence", "0"},
                             {"Captured At", "250 ms"},       {"Image", "8x6"},
                             {"Window Bounds", "0,0 640x480"}, {"Viewport Bounds", "0,40 640x440"}};
const char* kFrameResult =
    R"({"captured_at_millis":250,"frame_id":"frame-a","image_dimensions":{"height":6,"width":8},)"
    R"("schema_version":"scan-frame-v0","sequence_index":0,"viewport_bounds":{"height":440,"width":640,"x":0,"y":40},)"
    R"("window_bounds":{"height":480,"width":640,"x":0,"y":0}})";

TEST_F(ScanFixtures, FrameOutsideARecordingScopeHasNoArtifacts) {
  for (const ArgumentMap& extra : {ArgumentMap{}, ArgumentMap{{"label", "baseline"}}}) {
    InvokeOutcome outcome = frame(extra);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_EQ(base::to_json_compact(*outcome->value), kFrameResult);
    ASSERT_TRUE(outcome->report.has_value());
    EXPECT_EQ(fields_of(*outcome->report), kFrameFields);
    EXPECT_TRUE(outcome->report->tables.empty());
    EXPECT_TRUE(outcome->report->sections.empty());
    EXPECT_TRUE(outcome->artifacts.empty());
  }
}

TEST_F(ScanFixtures, FrameRecordsTheImageThenTheDocument) {
  struct Case {
    int accepted;
    std::vector<std::string> purposes;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {-1, {"kiv.scan.frame_image", "kiv.scan.frame"}, {}},
      {1,
       {"kiv.scan.frame_image"},
       {R"(kiv.invoke.artifact_preparation_failed {"error":"tracing store failed: kiv.tracing.store.artifact_write_failed","purpose":"kiv.scan.frame"})"}},
  };
  for (const Case& c : cases) {
    auto store = std::make_shared<CountingStore>(c.accepted);
    InvokeOutcome outcome = recorded(store, [&] { return frame(); });
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_EQ(base::to_json_compact(*outcome->value), kFrameResult);
    EXPECT_EQ(fields_of(*outcome->report), kFrameFields);
    std::vector<std::string> purposes;
    for (const auto& metadata : outcome->artifacts) purposes.push_back(metadata.purpose.str());
    EXPECT_EQ(purposes, c.purposes) << c.accepted;
    EXPECT_EQ(store->events(), c.events) << c.accepted;
    if (c.accepted != -1) continue;
    const auto& image = outcome->artifacts[0];
    EXPECT_EQ(image.content_type.str(), "image/png");
    EXPECT_EQ(image.file_extension, std::optional<std::string>("png"));
    EXPECT_EQ(outcome->artifacts[1].content_type.str(), "application/json");
    auto bytes = store->bytes();
    ASSERT_EQ(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], std::string(png.begin(), png.end()));
    EXPECT_EQ(bytes[1], R"({"frame_id":"frame-a","sequence_index":0,"captured_at_millis":250,)"
                        R"("window_bounds":{"x":0,"y":0,"width":640,"height":480},)"
                        R"("viewport_bounds":{"x":0,"y":40,"width":640,"height":440},)"
                        R"("image":{"artifact_uri":")" +
                            image.uri.str() + R"(","width":8,"height":6}})");
  }
}

// The image is the frame's evidence: one the store cannot keep fails the
// command, as a capture's does.
TEST_F(ScanFixtures, FrameFailsWhenItsImageCannotBeStored) {
  auto store = std::make_shared<CountingStore>(0);
  InvokeOutcome outcome = recorded(store, [&] { return frame(); });
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, FailureCode::CommandFailed);
  EXPECT_EQ(outcome.error().message,
            "the scan frame image could not be stored: tracing store failed: kiv.tracing.store.artifact_write_failed");
  EXPECT_EQ(store->events(),
            std::vector<std::string>{
                R"(kiv.invoke.artifact_preparation_failed {"error":"tracing store failed: kiv.tracing.store.artifact_write_failed","purpose":"kiv.scan.frame_image"})"});
}

TEST_F(ScanFixtures, CoverageRecordsItsDocument) {
  const Fields fields = {
      {"Entries", "1"}, {"Open Uncertainties", "0"}, {"Negative Evidence", "0"}, {"Completeness", "complete"}};
  for (int accepted : {-2, -1, 0}) {
    auto store = std::make_shared<CountingStore>(accepted);
    InvokeOutcome outcome = accepted == -2 ? coverage() : recorded(store, [&] { return coverage(); });
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_EQ(base::to_json_compact(*outcome->value),
              R"({"entries":[{"last_seen_frame_id":"f2","observation_count":2,"track_id":"track-Submit"}],)"
              R"("status":{"state":"complete"}})");
    EXPECT_EQ(fields_of(*outcome->report), fields);
    ASSERT_EQ(outcome->artifacts.size(), accepted == -1 ? 1u : 0u) << accepted;
    if (accepted == -1) {
      EXPECT_EQ(outcome->artifacts[0].purpose.str(), "kiv.runtime.scan_coverage");
      EXPECT_EQ(store->bytes(), std::vector<std::string>{
                                    R"({"schema":"kiv.scan.coverage.v1","coverage":{"entries":[{"track_id":)"
                                    R"("track-Submit","last_seen_frame_id":"f2","observation_count":2}],)"
                                    R"("status":{"state":"complete"}}})"});
    }
    if (accepted == 0) {
      EXPECT_EQ(store->events(),
                std::vector<std::string>{
                    R"(kiv.invoke.artifact_preparation_failed {"error":"tracing store failed: kiv.tracing.store.artifact_write_failed","purpose":"kiv.runtime.scan_coverage"})"});
    }
  }
}

TEST_F(ScanFixtures, FailuresAndDryRuns) {
  struct Case {
    std::string name;
    InvokeOutcome outcome;
    std::string message;
  };
  const std::string nope = (root / "nope").string();
  std::vector<Case> cases;
  cases.push_back({"missing dir", scan::frame(input_for("scan.frame", {{"fixture-dir", nope}})).run(),
                   "scan.frame fixture directory does not exist: " + nope});
  cases.push_back({"a file", scan::frame(input_for("scan.frame", {{"fixture-dir", (root / "frame" / "manifest.json").string()}})).run(),
                   "scan.frame fixture directory does not exist: " + (root / "frame" / "manifest.json").string()});
  cases.push_back({"no manifest", scan::frame(input_for("scan.frame", {{"fixture-dir", (root / "frames").string()}})).run(),
                   "scan.frame fixture decode failed: No such file or directory"});
  cases.push_back({"coverage missing dir", scan::coverage(input_for("scan.coverage", {{"fixture-dir", nope}})).run(),
                   "scan.coverage fixture directory does not exist: " + nope});
  cases.push_back({"coverage without manifest",
                   scan::coverage(input_for("scan.coverage", {{"fixture-dir", (root / "frames").string()}})).run(),
                   "scan.coverage fixture build failed: coverage fixture manifest missing: " +
                       (root / "frames" / "manifest.json").string()});
  for (auto& c : cases) {
    EXPECT_EQ(failure_of(c.outcome), std::make_pair(FailureCode::CommandFailed, c.message)) << c.name;
  }

  for (const char* id : {"scan.frame", "scan.coverage"}) {
    auto handler = std::string(id) == "scan.frame" ? scan::frame : scan::coverage;
    auto missing = failure_of(handler(input_for(id, {{"label", "x"}})).run());
    EXPECT_EQ(missing.first, FailureCode::CommandFailed) << id;
    EXPECT_NE(missing.second.find("missing field `fixture-dir`"), std::string::npos) << missing.second;

    auto dry = input_for(id, {{"fixture-dir", nope}});
    dry.dry_run = true;
    EXPECT_TRUE(is_empty_output(handler(std::move(dry)).run())) << id;
  }
}

TEST(EmitBytesWithReceipt, RefusedBytesAreAnEventAndNothingIsRead) {
  constexpr std::size_t kLength = 536870913;
  void* mapping = ::mmap(nullptr, kLength, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  const std::string_view view(static_cast<const char*>(mapping), kLength);

  EXPECT_EQ(artifact::emit_bytes_with_receipt("kiv.scan.frame_image", "image/png", "png", view), std::nullopt);

  auto store = std::make_shared<CountingStore>(-1);
  auto metadata = recorded(store, [&] {
    return artifact::emit_bytes_with_receipt("kiv.scan.frame_image", "image/png", "png", view);
  });
  EXPECT_EQ(metadata, std::nullopt);
  EXPECT_EQ(store->events(), std::vector<std::string>{
                                 R"(kiv.invoke.artifact_preparation_failed {"error":"invalid kiv.scan.frame_image artifact bytes: byte length exceeds the 512 MiB artifact limit","purpose":"kiv.scan.frame_image"})"});
  EXPECT_TRUE(store->bytes().empty());
  ::munmap(mapping, kLength);

  // Accepted bytes are stored as given, and a refusing store gives no event.
  for (int accepted : {-1, 0}) {
    auto other = std::make_shared<CountingStore>(accepted);
    auto stored = recorded(other, [&] {
      return artifact::emit_bytes_with_receipt("kiv.scan.frame_image", "image/png", "png",
                                               std::vector<std::uint8_t>{1, 2, 3});
    });
    EXPECT_EQ(stored.has_value(), accepted == -1);
    if (stored) {
      EXPECT_EQ(stored->byte_length, 3u);
    }
    EXPECT_TRUE(other->events().empty());
  }
}

}  // namespace
}  // namespace kiv::cli_invoke::commands
