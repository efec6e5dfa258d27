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

// A selection section that records its calls and answers from its fields.
struct FakeSection {
  std::vector<std::string> calls;
  std::optional<std::string> resolve_error;
  std::optional<std::string> finish_error;
  std::optional<std::string> route_error;
  std::string run_id = "0a0b0c0d0e0f40a0b0c0d0e0f0a0b0c0";
  std::vector<bool> finished;
};
FakeSection* g_section = nullptr;

kiv::base::Result<kiv::network::ResolvedContext, std::string> fake_resolve(const kiv::network::SelectionContext&,
                                                                           const kiv::network::SelectionFlags&) {
  g_section->calls.push_back("resolve");
  if (g_section->resolve_error) return kiv::base::err(*g_section->resolve_error);
  kiv::network::ResolvedContext out;
  out.context.run_id = g_section->run_id;
  out.implicit_run_id = g_section->run_id;
  return out;
}
kiv::base::Status<std::string> fake_finish(const kiv::network::ResolvedContext&, bool succeeded) {
  g_section->calls.push_back("finish");
  g_section->finished.push_back(succeeded);
  if (g_section->finish_error) return kiv::base::err(*g_section->finish_error);
  return kiv::base::Ok{};
}
kiv::base::Result<std::unique_ptr<kiv::network::RoutedRunner>, kiv::network::RouteFailure> fake_route(
    const kiv::network::SelectionContext&, const std::string&) {
  g_section->calls.push_back("route");
  return kiv::base::err(kiv::network::RouteFailure{kiv::network::RouteFailure::Step::connect,
                                                   g_section->route_error.value_or("unreachable")});
}
const kiv::network::SelectionEntries kFakeEntries{fake_resolve, fake_finish, nullptr, nullptr, fake_route, nullptr};

class RoutedFrontendTest : public InvokeFrontendTest {
 protected:
  void SetUp() override {
    InvokeFrontendTest::SetUp();
    g_section = &section_;
  }
  void TearDown() override {
    g_section = nullptr;
    InvokeFrontendTest::TearDown();
  }
  Outcome routed(const std::vector<std::string>& words) {
    RootSelection device;
    device.device = "x";
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto result = run(words, device, dir_, build_tracing, [] { return &kFakeEntries; });
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    return Outcome{std::move(result), std::move(out), std::move(err)};
  }
  FakeSection section_;
};

TEST_F(RoutedFrontendTest, ADryRunStaysInThisProcessExceptForKeyboardCommands) {
  Outcome dry = routed({"display.list", "--dry-run", "--json"});
  ASSERT_TRUE(dry.result.ok());
  EXPECT_NE(dry.out.find("\"command_id\": \"display.list\""), std::string::npos);
  EXPECT_TRUE(section_.calls.empty());

  section_.resolve_error = "Device selection does not match the local daemon or a paired Device profile";
  Outcome keyboard = routed({"input.typeText", "hi", "--dry-run"});
  ASSERT_FALSE(keyboard.result.ok());
  EXPECT_EQ(keyboard.result.error(), *section_.resolve_error);
  EXPECT_EQ(keyboard.out, "");
  // The store was opened before the selection was resolved.
  EXPECT_TRUE(std::filesystem::exists(dir_ / ".kiv" / "store" / "records.jsonl"));
}

TEST_F(RoutedFrontendTest, TheTraceRunIsTheDaemonsRunAndTheRunIsStoppedWithTheOutcome) {
  section_.route_error = "failed to connect to KIV API server: gone";
  Outcome failed = routed({"display.list", "--json"});
  ASSERT_TRUE(failed.result.ok());
  EXPECT_EQ(*failed.result, 1);
  EXPECT_NE(failed.out.find("\"run_id\": \"0a0b0c0d-0e0f-40a0-b0c0-d0e0f0a0b0c0\""), std::string::npos) << failed.out;
  EXPECT_NE(failed.out.find("failed to connect to KIV API server: gone"), std::string::npos);
  EXPECT_EQ(section_.calls, (std::vector<std::string>{"resolve", "route", "finish"}));
  EXPECT_EQ(section_.finished, std::vector<bool>{false});

  // A failed stop after a failed command only warns.
  section_.finish_error = "failed to stop the implicit Run: StopRun failed: code: 'The service is currently unavailable'";
  Outcome warned = routed({"display.list", "--json"});
  EXPECT_EQ(*warned.result, 1);
  EXPECT_EQ(warned.err, "warning: failed to finalize the selected invoke Run: " + *section_.finish_error + "\n");

  // After a success the answer stands: work that was done is never
  // reported as failed, whatever became of its Run.
  for (std::string stop_error : {*section_.finish_error, std::string("the implicit Run 0a0b had already ended (failed)")}) {
    section_.finish_error = stop_error;
    section_.finished.clear();
    Outcome outline = routed({"overlay.outline", "--x", "1", "--y", "2", "--width", "30", "--height", "40",
                              "--no-overlay", "--json"});
    ASSERT_TRUE(outline.result.ok());
    EXPECT_EQ(*outline.result, 0) << outline.out;
    EXPECT_EQ(outline.err, "warning: failed to finalize the selected invoke Run: " + stop_error + "\n");
    EXPECT_NE(outline.out.find("\"status\": \"completed\""), std::string::npos) << outline.out;
    EXPECT_EQ(section_.finished, std::vector<bool>{true});
  }
}

TEST(TracingRunId, ProjectsTheDaemonsRunId) {
  kiv::network::SelectionContext context;
  context.run_id = "0A0B0C0D0E0F40A0B0C0D0E0F0A0B0C0";
  EXPECT_EQ(tracing_run_id(context)->to_string(), "0a0b0c0d-0e0f-40a0-b0c0-d0e0f0a0b0c0");
  context.run_id = "run_0a0b0c0d-0e0f-40a0-b0c0-d0e0f0a0b0c0";
  EXPECT_EQ(tracing_run_id(context)->to_string(), "0a0b0c0d-0e0f-40a0-b0c0-d0e0f0a0b0c0");
  context.run_id = std::string(32, '0');
  EXPECT_TRUE(tracing_run_id(context).error().starts_with(
      "selected Run ID \"00000000000000000000000000000000\" cannot be projected into the tracing Run identity: "))
      << tracing_run_id(context).error();
  context.run_id = "zz";
  EXPECT_EQ(tracing_run_id(context).error(),
            "selected Run ID \"zz\" cannot be projected into the tracing Run identity: invalid UUID text");
  context.run_id.reset();
  EXPECT_EQ(tracing_run_id(context)->uuid().version(), 7);
  EXPECT_EQ(tracing_run_id(std::nullopt)->uuid().version(), 7);
}

}  // namespace
}  // namespace kiv::cli::commands::invoke
