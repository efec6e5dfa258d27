#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "kiv/cli/invoke_frontend.hpp"
#include "kiv/tracing/dispatch.hpp"

namespace kiv::cli::commands::invoke {
namespace {

namespace tr = kiv::tracing;

// A store whose every write fails.
class FailingStore final : public tr::TracingStore {
 public:
  kiv::base::Status<tr::StoreError> write(const tr::TraceRecord&) override {
    return kiv::base::err(tr::store_error("kiv.tracing.store.write_failed"));
  }
  kiv::base::Result<tr::ArtifactMetadata, tr::StoreError> write_artifact(tr::ArtifactRequest) override {
    return kiv::base::err(tr::store_error("kiv.tracing.store.artifact_write_failed"));
  }
  kiv::base::Status<tr::StoreError> flush() override { return kiv::base::Ok{}; }
};

class InvokeFrontendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kiv-invoke-frontend-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  struct Outcome {
    kiv::base::Result<int, std::string> result;
    std::string out;
    std::string err;
  };

  Outcome run_words(const std::vector<std::string>& words, const TracingBuilder& tracing = build_tracing,
                    const RootSelection& selection = {}) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto result = run(words, selection, dir_, tracing);
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    return Outcome{std::move(result), std::move(out), std::move(err)};
  }

  std::filesystem::path dir_;
};

TEST_F(InvokeFrontendTest, RecordsOneLifecycleEventPerInvocation) {
  Outcome first = run_words({"input.focusText", "hello", "--json"});
  ASSERT_TRUE(first.result.ok());
  EXPECT_EQ(*first.result, 1);
  EXPECT_EQ(first.err, "");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(first.out, match, std::regex("\"run_id\": \"([0-9a-f-]{36})\"")));
  const std::string run_id = match[1];

  std::ifstream records(dir_ / ".kiv" / "store" / "records.jsonl");
  std::string line;
  ASSERT_TRUE(std::getline(records, line));
  EXPECT_TRUE(std::regex_match(
      line, std::regex("\\{\"version\":1,\"record\":\\{\"type\":\"event\",\"run_id\":\"" + run_id +
                       "\",\"span_id\":null,\"event_id\":\"[0-9a-f-]{36}\",\"schema\":\\{\"name\":\"kiv.frontend."
                       "lifecycle\",\"version\":1\\},\"occurred_at\":\\{\"unix_seconds\":[0-9]+,\"nanoseconds\":[0-9]+"
                       "\\},\"payload\":\\{\"frontend\":\"cli\"\\}\\}\\}")))
      << line;
  EXPECT_FALSE(std::getline(records, line));
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / ".kiv" / "store" / "artifacts"));
}

TEST_F(InvokeFrontendTest, ParseErrorsAndHelpCreateNoStore) {
  const std::vector<std::vector<std::string>> cases = {
      {"Display.list"}, {"display.list", "--target", ""}, {"display.list", "--title", "x"}, {}, {"display.list", "-h"}};
  for (const auto& words : cases) {
    Outcome outcome = run_words(words);
    EXPECT_FALSE(std::filesystem::exists(dir_ / ".kiv")) << (words.empty() ? "" : words[0]);
  }
  Outcome unknown = run_words({"Display.list"});
  ASSERT_FALSE(unknown.result.ok());
  EXPECT_EQ(unknown.result.error(), "unknown invoke command Display.list; use `kiv invoke --help`");

  Outcome usage = run_words({"display.list", "--title", "x"});
  ASSERT_TRUE(usage.result.ok());
  EXPECT_EQ(*usage.result, 1);
  EXPECT_TRUE(usage.err.starts_with("error: ")) << usage.err;
  EXPECT_NE(usage.err.find("kiv invoke display.list"), std::string::npos);
  EXPECT_EQ(usage.out, "");
}

TEST_F(InvokeFrontendTest, FlushFailureWarnsAndKeepsTheExitCode) {
  TracingBuilder failing = [](const std::filesystem::path&, const std::optional<std::filesystem::path>&)
      -> kiv::base::Result<CliTracing, std::string> {
    auto store = std::make_shared<FailingStore>();
    auto dispatch = tr::DispatchBuilder().tracing_store(store).build();
    return CliTracing{std::move(*dispatch), store, [](const tr::ArtifactMetadata&) { return std::filesystem::path(); }};
  };
  Outcome outcome = run_words({"input.focusText", "x"}, failing);
  ASSERT_TRUE(outcome.result.ok());
  EXPECT_EQ(*outcome.result, 1);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(outcome.out, match, std::regex("^ERROR\\. Run: ([0-9a-f-]{36})\n")));
  EXPECT_EQ(outcome.err, "warning: invoke recording failure for run " + std::string(match[1]) +
                             ": 1 tracing dispatch failure(s)\n");
}

TEST_F(InvokeFrontendTest, StoreRootIsUsedAsGiven) {
  std::ofstream(dir_ / "file") << "x";
  Outcome blocked = run_words({"display.list", "--store-root", (dir_ / "file").string()});
  ASSERT_FALSE(blocked.result.ok());
  EXPECT_EQ(blocked.result.error(), "failed to open tracing store " + (dir_ / "file").string() +
                                        ": tracing store failed: kiv.tracing.store.open_failed: failed to create folder " +
                                        (dir_ / "file").string() + ": a file that is not a folder is in the way");
  EXPECT_EQ(blocked.out, "");

  Outcome elsewhere = run_words({"display.list", "--store-root", (dir_ / "elsewhere").string(), "--json"});
  ASSERT_TRUE(elsewhere.result.ok());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "elsewhere" / "records.jsonl"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / ".kiv"));
  EXPECT_NE(elsewhere.out.find("\"command_id\": \"display.list\""), std::string::npos);
}

TEST_F(InvokeFrontendTest, RoutedInvocationsNeedTheDaemonClient) {
  RootSelection device;
  device.device = "x";
  // A dry run of a non-keyboard command stays in this process.
  Outcome dry = run_words({"display.list", "--dry-run", "--json"}, build_tracing, device);
  ASSERT_TRUE(dry.result.ok());
  EXPECT_NE(dry.out.find("\"command_id\": \"display.list\""), std::string::npos);

  Outcome routed = run_words({"input.typeText", "hi", "--dry-run"}, build_tracing, device);
  ASSERT_FALSE(routed.result.ok());
  EXPECT_NE(routed.result.error().find("daemon client"), std::string::npos);
  // The store was opened before the road was chosen.
  EXPECT_TRUE(std::filesystem::exists(dir_ / ".kiv" / "store" / "records.jsonl"));
}

}  // namespace
}  // namespace kiv::cli::commands::invoke
