#include <dirent.h>

#include <fstream>

#include <gtest/gtest.h>

#include "fake_store.hpp"
#include "kiv/tracing/dispatch.hpp"
#include "kiv/tracing/file_store.hpp"
#include "tracing_test_support.hpp"

namespace kiv::tracing {
namespace {

using testing::CollectingReporter;
using testing::FakeExporter;
using testing::FakeStore;
using testing::Gate;

EventRecord event_record(const RunId& run, int n) {
  return EventRecord{run, std::nullopt, EventId::generate(), *EventSchema::create(EventName("e"), 1),
                     Timestamp{n, 0}, *JsonPayload::from_slice("{\"n\":" + std::to_string(n) + "}")};
}

NewArtifact small_artifact(std::string bytes = "abc", std::optional<std::string> extension = "png") {
  auto options = EmitBytesOptions(ArtifactPurpose("p"), ContentType("image/png"));
  if (extension) options = options.with_file_extension(*extension);
  return std::move(NewArtifact::from_bytes(options, std::string_view(bytes))).value();
}

Dispatch build(DispatchBuilder& builder) {
  auto dispatch = builder.build();
  EXPECT_TRUE(dispatch.ok());
  return dispatch.ok() ? *dispatch : Dispatch::disabled();
}

std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  DIR* dir = ::opendir("/proc/self/task");
  if (!dir) return names;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

TEST(DispatchBuilderTest, ASecondStoreIsRefused) {
  DispatchBuilder builder;
  builder.tracing_store(std::make_shared<FakeStore>()).tracing_store(std::make_shared<FakeStore>());
  auto dispatch = builder.build();
  ASSERT_FALSE(dispatch.ok());
  EXPECT_EQ(dispatch.error().to_string(), "a dispatch accepts at most one tracing store");
  EXPECT_EQ((BuildError{BuildError::Kind::WorkerStart}.to_string()), "failed to start the tracing worker");
}

TEST(DispatchTest, AnEmptyBuilderGivesADisabledDispatch) {
  DispatchBuilder builder;
  Dispatch dispatch = build(builder);
  EXPECT_FALSE(dispatch.is_live());
  EXPECT_FALSE(dispatch.has_store());
  dispatch.submit(event_record(RunId::generate(), 1));
  ArtifactEmission emission = dispatch.submit_artifact(RunId::generate(), std::nullopt, small_artifact());
  EXPECT_TRUE(emission.is_empty());
  auto receipt = emission.wait();
  ASSERT_TRUE(receipt.ok());
  EXPECT_FALSE(receipt->has_value());
  EXPECT_TRUE(dispatch.flush().ok());
}

TEST(DispatchTest, RecordsReachStoreAndExportersInOrder) {
  auto store = std::make_shared<FakeStore>();
  auto exporter = std::make_shared<FakeExporter>();
  DispatchBuilder builder;
  builder.tracing_store(store).exporter(exporter);
  Dispatch dispatch = build(builder);
  EXPECT_TRUE(dispatch.is_live());
  EXPECT_TRUE(dispatch.has_store());
  RunId run = RunId::generate();
  for (int n = 0; n < 200; ++n) dispatch.submit(event_record(run, n));
  ASSERT_TRUE(dispatch.flush().ok());
  auto records = store->records();
  ASSERT_EQ(records.size(), 200u);
  for (int n = 0; n < 200; ++n) EXPECT_EQ(std::get<EventRecord>(records[n]).occurred_at.unix_seconds, n);
  EXPECT_EQ(exporter->count(), 200u);
}

TEST(DispatchTest, ExportersWithoutAStoreRefuseArtifacts) {
  auto exporter = std::make_shared<FakeExporter>();
  DispatchBuilder builder;
  builder.exporter(exporter);
  Dispatch dispatch = build(builder);
  EXPECT_TRUE(dispatch.is_live());
  EXPECT_FALSE(dispatch.has_store());
  auto receipt = dispatch.submit_artifact(RunId::generate(), std::nullopt, small_artifact()).wait();
  ASSERT_FALSE(receipt.ok());
  EXPECT_EQ(receipt.error().code.str(), "kiv.tracing.artifacts_require_store");
  auto flushed = dispatch.flush();
  ASSERT_FALSE(flushed.ok());
  EXPECT_EQ(flushed.error().failures,
            (std::vector<DispatchFailure>{{ErrorCode("kiv.tracing.artifacts_require_store"), DispatchFailureKind::Store}}));
  EXPECT_EQ(exporter->count(), 0u);
}

TEST(DispatchTest, FailuresAreRetainedUntilTheNextFlush) {
  auto store = std::make_shared<FakeStore>();
  store->failing_writes = 3;
  auto reporter = std::make_shared<CollectingReporter>();
  DispatchBuilder builder;
  builder.tracing_store(store).error_reporter(reporter);
  Dispatch dispatch = build(builder);
  RunId run = RunId::generate();
  for (int n = 0; n < 4; ++n) dispatch.submit(event_record(run, n));

  auto flushed = dispatch.flush();
  ASSERT_FALSE(flushed.ok());
  EXPECT_EQ(flushed.error().to_string(), "3 tracing dispatch failure(s)");
  for (const auto& failure : flushed.error().failures) {
    EXPECT_EQ(failure.code.str(), "kiv.tracing.store.record_write_failed");
    EXPECT_EQ(failure.kind, DispatchFailureKind::Store);
  }
  EXPECT_EQ(reporter->failures(), flushed.error().failures);
  EXPECT_EQ(store->records().size(), 1u);
  EXPECT_TRUE(dispatch.flush().ok());
}

TEST(DispatchTest, FailureKindsInTheOrderTheyHappened) {
  auto store = std::make_shared<FakeStore>();
  store->failing_writes = 1;
  store->fail_flush = true;
  auto exporter = std::make_shared<FakeExporter>();
  exporter->fail_export = true;
  exporter->fail_flush = true;
  DispatchBuilder builder;
  builder.tracing_store(store).exporter(exporter);
  Dispatch dispatch = build(builder);
  dispatch.submit(event_record(RunId::generate(), 1));
  auto flushed = dispatch.flush();
  ASSERT_FALSE(flushed.ok());
  EXPECT_EQ(flushed.error().failures,
            (std::vector<DispatchFailure>{
                {ErrorCode("kiv.tracing.store.record_write_failed"), DispatchFailureKind::Store},
                {ErrorCode("test.export_failed"), DispatchFailureKind::Exporter},
                {ErrorCode("kiv.tracing.store.flush_failed"), DispatchFailureKind::Flush},
                {ErrorCode("test.exporter_flush_failed"), DispatchFailureKind::Flush},
            }));
}

// A store that throws ends the worker, on its thread or on the caller's.
TEST(DispatchTest, AFlushAfterTheWorkerIsGoneFailsOnce) {
  for (bool caller_thread : {false, true}) {
    SCOPED_TRACE(caller_thread ? "on the caller's thread" : "on the worker thread");
    auto store = std::make_shared<FakeStore>();
    store->throw_on_write = true;
    DispatchBuilder builder;
    builder.tracing_store(store);
    if (caller_thread) builder.on_caller_thread();
    Dispatch dispatch = build(builder);
    dispatch.submit(event_record(RunId::generate(), 1));
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto flushed = dispatch.flush();
      ASSERT_FALSE(flushed.ok());
      EXPECT_EQ(flushed.error().failures,
                (std::vector<DispatchFailure>{{ErrorCode("kiv.tracing.worker_closed"), DispatchFailureKind::Flush}}));
    }
    EXPECT_TRUE(dispatch.submit_artifact(RunId::generate(), std::nullopt, small_artifact()).is_empty());
    EXPECT_EQ(store->artifacts(), 0);
  }
}

TEST(DispatchTest, AReceiptDroppedUnansweredIsClosed) {
  auto store = std::make_shared<FakeStore>();
  Gate gate;
  store->write_gate = &gate;
  store->throw_on_write = true;
  DispatchBuilder builder;
  builder.tracing_store(store);
  Dispatch dispatch = build(builder);
  // The worker blocks in the first write; the artifact queues behind it and
  // is dropped when the write ends the worker.
  dispatch.submit(event_record(RunId::generate(), 1));
  ArtifactEmission emission = dispatch.submit_artifact(RunId::generate(), std::nullopt, small_artifact());
  ASSERT_FALSE(emission.is_empty());
  gate.open();
  auto receipt = emission.wait();
  ASSERT_FALSE(receipt.ok());
  EXPECT_EQ(receipt.error().code.str(), "kiv.tracing.artifact_receipt_closed");
  EXPECT_EQ(store->artifacts(), 0);
}

TEST(DispatchTest, TheArtifactRecordIsStoredBeforeTheReceiptIsAnswered) {
  auto store = std::make_shared<FakeStore>();
  store->slow_artifact_records = true;
  DispatchBuilder builder;
  builder.tracing_store(store);
  Dispatch dispatch = build(builder);
  RunId run = RunId::generate();
  SpanId span = SpanId::generate();
  auto receipt = dispatch.submit_artifact(run, span, small_artifact()).wait();
  ASSERT_TRUE(receipt.ok());
  ASSERT_TRUE(receipt->has_value());
  auto records = store->records();
  ASSERT_EQ(records.size(), 1u);
  const auto& record = std::get<ArtifactRecord>(records[0]);
  EXPECT_EQ(record.run_id, run);
  EXPECT_EQ(record.span_id, span);
  EXPECT_EQ(record.metadata, **receipt);
}

TEST(DispatchTest, AnUnawaitedEmissionStillLeavesFileAndRecord) {
  testing::TempDir temp;
  auto store = *FileTracingStore::open(temp.path());
  DispatchBuilder builder;
  builder.tracing_store(store);
  Dispatch dispatch = build(builder);
  RunId run = RunId::generate();
  NewArtifact artifact = small_artifact("png bytes");
  std::string id = artifact.id().to_string();
  (void)dispatch.submit_artifact(run, std::nullopt, std::move(artifact));
  ASSERT_TRUE(dispatch.flush().ok());

  auto path = temp.path() / "artifacts" / run.to_string() / (id + ".png");
  EXPECT_EQ(testing::read_file(path), "png bytes");
  auto lines = testing::read_lines(temp.path() / "records.jsonl");
  ASSERT_EQ(lines.size(), 1u);
  auto line = testing::parse(lines[0]);
  EXPECT_EQ(line["record"]["type"], "artifact");
  EXPECT_EQ(line["record"]["span_id"], nullptr);
  EXPECT_EQ(line["record"]["metadata"]["uri"], "kiv://runs/" + run.to_string() + "/artifacts/" + id);
  EXPECT_EQ(line["record"]["metadata"]["sha256"], Sha256Digest::of("png bytes").to_string());
  EXPECT_EQ(line["record"]["metadata"]["byte_length"], 9);
}

TEST(DispatchTest, StoreFailuresReachTheReceiptAndTheFlush) {
  testing::TempDir temp;
  auto store = *FileTracingStore::open(temp.path());
  DispatchBuilder builder;
  builder.tracing_store(store);
  Dispatch dispatch = build(builder);
  auto receipt =
      dispatch.submit_artifact(RunId::generate(), std::nullopt, small_artifact("abc", "../escape")).wait();
  ASSERT_FALSE(receipt.ok());
  EXPECT_EQ(receipt.error().code.str(), "kiv.tracing.store.artifact_write_failed");
  auto flushed = dispatch.flush();
  ASSERT_FALSE(flushed.ok());
  EXPECT_EQ(flushed.error().failures.size(), 1u);
  EXPECT_TRUE(testing::read_lines(temp.path() / "records.jsonl").empty());
}

TEST(DispatchTest, TheWorkerThreadIsNamedKivTracing) {
  auto store = std::make_shared<FakeStore>();
  DispatchBuilder builder;
  builder.tracing_store(store);
  Dispatch dispatch = build(builder);
  ASSERT_TRUE(dispatch.flush().ok());  // the worker has started and named itself
  auto names = thread_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "kiv-tracing"), names.end());
}

std::size_t worker_threads() {
  auto names = thread_names();
  return static_cast<std::size_t>(std::count(names.begin(), names.end(), "kiv-tracing"));
}

// Waits (bounded) until at most `count` worker threads are left.
std::size_t wait_for_workers(std::size_t count) {
  for (int wait = 0; wait < 500 && worker_threads() > count; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return worker_threads();
}

TEST(DispatchTest, TheWorkerDrainsItsQueueAndEndsAfterTheLastCopy) {
  auto store = std::make_shared<FakeStore>();
  // Workers of earlier recordings in this process end on their own.
  std::size_t before = wait_for_workers(0);
  {
    DispatchBuilder builder;
    builder.tracing_store(store);
    Dispatch dispatch = build(builder);
    ASSERT_TRUE(dispatch.flush().ok());
    EXPECT_EQ(worker_threads(), before + 1);
    Dispatch copy = dispatch;
    RunId run = RunId::generate();
    for (int n = 0; n < 100; ++n) copy.submit(event_record(run, n));
  }
  // Nothing was flushed: the worker still handles what was queued, then ends.
  EXPECT_LE(wait_for_workers(before), before);
  EXPECT_EQ(store->records().size(), 100u);
}

Dispatch on_caller_thread(std::shared_ptr<FakeStore> store, std::shared_ptr<FakeExporter> exporter = nullptr) {
  DispatchBuilder builder;
  builder.tracing_store(std::move(store)).on_caller_thread();
  if (exporter) builder.exporter(std::move(exporter));
  return build(builder);
}

TEST(CallerThreadDispatchTest, EachItemIsHandledBeforeSubmitReturnsWithoutAWorkerThread) {
  auto store = std::make_shared<FakeStore>();
  auto exporter = std::make_shared<FakeExporter>();
  std::size_t before = wait_for_workers(0);
  Dispatch dispatch = on_caller_thread(store, exporter);
  EXPECT_TRUE(dispatch.is_live());
  EXPECT_TRUE(dispatch.has_store());
  RunId run = RunId::generate();
  dispatch.submit(event_record(run, 1));
  EXPECT_EQ(store->records().size(), 1u);
  EXPECT_EQ(exporter->count(), 1u);

  ArtifactEmission emission = dispatch.submit_artifact(run, std::nullopt, small_artifact());
  EXPECT_EQ(store->artifacts(), 1);
  auto receipt = emission.wait();
  ASSERT_TRUE(receipt.ok());
  ASSERT_TRUE(receipt->has_value());
  auto records = store->records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<ArtifactRecord>(records[1]));
  EXPECT_TRUE(dispatch.flush().ok());
  EXPECT_EQ(worker_threads(), before);
}

TEST(CallerThreadDispatchTest, SeveralThreadsSubmitOneAtATimeAndFailuresWaitForTheFlush) {
  auto store = std::make_shared<FakeStore>();
  store->failing_writes = 2;
  Dispatch dispatch = on_caller_thread(store);
  RunId run = RunId::generate();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < 50; ++n) dispatch.submit(event_record(run, t * 50 + n));
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(store->records().size(), 198u);
  auto flushed = dispatch.flush();
  ASSERT_FALSE(flushed.ok());
  EXPECT_EQ(flushed.error().to_string(), "2 tracing dispatch failure(s)");
  EXPECT_TRUE(dispatch.flush().ok());
}

TEST(DefaultDispatchTest, TheDefaultIsPerThreadAndStacked) {
  auto store = std::make_shared<FakeStore>();
  DispatchBuilder builder;
  builder.tracing_store(store);
  Dispatch live = build(builder);
  EXPECT_FALSE(current_dispatch().has_value());
  with_default(live, [&] {
    ASSERT_TRUE(current_dispatch().has_value());
    EXPECT_TRUE(current_dispatch()->is_live());
    with_default(Dispatch::disabled(), [] { EXPECT_FALSE(current_dispatch()->is_live()); });
    EXPECT_TRUE(current_dispatch()->is_live());
    std::thread([] { EXPECT_FALSE(current_dispatch().has_value()); }).join();
  });
  EXPECT_FALSE(current_dispatch().has_value());
}

}  // namespace
}  // namespace kiv::tracing
