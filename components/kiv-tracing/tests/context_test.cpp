#include <sys/mman.h>

#include <thread>

#include <gtest/gtest.h>

#include "fake_store.hpp"
#include "kiv/tracing/context.hpp"
#include "kiv/tracing/file_store.hpp"
#include "tracing_test_support.hpp"

namespace kiv::tracing {
namespace {

using testing::FakeExporter;
using testing::FakeStore;

struct Lifecycle {
  std::string frontend;
  static constexpr std::string_view kEventName = "kiv.frontend.lifecycle";
  static constexpr std::uint32_t kSchemaVersion = 1;
};
void to_json(base::Json& json, const Lifecycle& value) { json = base::Json{{"frontend", value.frontend}}; }

struct OutOfRange {
  static constexpr std::string_view kEventName = "test.out_of_range";
  static constexpr std::uint32_t kSchemaVersion = 1;
};
void to_json(base::Json& json, const OutOfRange&) { json = base::Json{{"n", std::uint64_t{1} << 60}}; }

struct VersionZero {
  static constexpr std::string_view kEventName = "test.version_zero";
  static constexpr std::uint32_t kSchemaVersion = 0;
};
void to_json(base::Json& json, const VersionZero&) { json = base::Json::object(); }

struct Recording {
  std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
  Dispatch dispatch = Dispatch::disabled();
  Recording() {
    DispatchBuilder builder;
    builder.tracing_store(store);
    dispatch = *builder.build();
  }
  std::vector<TraceRecord> flushed_records() {
    EXPECT_TRUE(dispatch.flush().ok());
    return store->records();
  }
};

EmitBytesOptions png_options() {
  return EmitBytesOptions(ArtifactPurpose("kiv.driver.window_capture"), ContentType("image/png")).with_file_extension("png");
}

// Reserves address space without touching it.
std::string_view untouched_bytes(std::size_t size) {
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return data == MAP_FAILED ? std::string_view() : std::string_view(static_cast<const char*>(data), size);
}

TEST(ContextTest, NothingEnteredRecordsNothing) {
  Recording recording;
  with_default(recording.dispatch, [] {
    Context current = Context::current();
    EXPECT_FALSE(current.run_id().has_value());
    EXPECT_FALSE(current.dispatch().has_value());
    EXPECT_FALSE(current.span_id().has_value());
    emit_event(Lifecycle{"cli"});
    auto emission = emit_bytes_artifact(png_options(), std::string_view("abc"));
    ASSERT_TRUE(emission.ok());
    EXPECT_TRUE(emission->is_empty());
    EXPECT_TRUE(emit_artifact(std::move(NewArtifact::from_bytes(png_options(), std::string_view("x"))).value()).is_empty());
  });
  EXPECT_TRUE(recording.flushed_records().empty());
  EXPECT_EQ(recording.store->artifacts(), 0);
}

TEST(ContextTest, OversizedBytesWithoutRecordingAreDroppedWithoutError) {
  std::string_view huge = untouched_bytes(536870913);
  ASSERT_EQ(huge.size(), 536870913u);
  auto emission = emit_bytes_artifact(png_options(), huge);
  ASSERT_TRUE(emission.ok());
  EXPECT_TRUE(emission->is_empty());
  auto receipt = emission->wait();
  ASSERT_TRUE(receipt.ok());
  EXPECT_FALSE(receipt->has_value());

  Recording recording;
  Context context(recording.dispatch, RunId::generate());
  context.in_scope([&] {
    auto refused = emit_bytes_artifact(png_options(), huge);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "byte length exceeds the 512 MiB artifact limit");
  });
  ::munmap(const_cast<char*>(huge.data()), huge.size());
}

TEST(ContextTest, WhatEachKindOfContextRecords) {
  // A disabled dispatch records nothing.
  Context disabled(Dispatch::disabled(), RunId::generate());
  EXPECT_FALSE(disabled.records_events());
  disabled.in_scope([] {
    emit_event(Lifecycle{"cli"});
    EXPECT_TRUE(emit_bytes_artifact(png_options(), std::string_view("abc"))->is_empty());
  });

  // A live dispatch without a store records events but no artifacts.
  auto exporter = std::make_shared<FakeExporter>();
  DispatchBuilder builder;
  builder.exporter(exporter);
  Dispatch no_store = *builder.build();
  Context events_only(no_store, RunId::generate());
  EXPECT_TRUE(events_only.records_events());
  EXPECT_FALSE(events_only.records_artifacts());
  events_only.in_scope([] {
    emit_event(Lifecycle{"cli"});
    EXPECT_TRUE(emit_bytes_artifact(png_options(), std::string_view("abc"))->is_empty());
  });
  EXPECT_TRUE(no_store.flush().ok());
  EXPECT_EQ(exporter->count(), 1u);

  // A live dispatch without a run records nothing.
  Recording recording;
  Context no_run(recording.dispatch, std::nullopt);
  no_run.in_scope([] { emit_event(Lifecycle{"cli"}); });
  EXPECT_TRUE(recording.flushed_records().empty());
}

TEST(ContextTest, RootTakesTheThreadsDefaultDispatch) {
  Recording recording;
  RunId run = RunId::generate();
  EXPECT_FALSE(Context::root(run).dispatch().has_value());
  Context root = with_default(recording.dispatch, [&] { return Context::root(run); });
  EXPECT_TRUE(root.records_artifacts());
  EXPECT_EQ(root.run_id(), run);
}

TEST(ContextTest, GuardsMayEndInAnyOrder) {
  RunId a = RunId::generate();
  RunId b = RunId::generate();
  Context context_a(Dispatch::disabled(), a);
  Context context_b(Dispatch::disabled(), b);
  {
    auto guard_a = std::make_optional(context_a.enter());
    ContextGuard guard_b = context_b.enter();
    EXPECT_EQ(Context::current().run_id(), b);
    guard_a.reset();
    EXPECT_EQ(Context::current().run_id(), b);
  }
  EXPECT_FALSE(Context::current().run_id().has_value());

  {
    ContextGuard outer = context_a.enter();
    {
      ContextGuard inner = context_b.enter();
      ContextGuard moved = std::move(inner);
      EXPECT_FALSE(inner.active());
      EXPECT_EQ(Context::current().run_id(), b);
    }
    EXPECT_EQ(Context::current().run_id(), a);
  }
  EXPECT_FALSE(Context::current().run_id().has_value());
}

TEST(ContextTest, InScopeReturnsTheStepsResult) {
  RunId run = RunId::generate();
  Context context(Dispatch::disabled(), run);
  auto seen = context.in_scope([] { return Context::current().run_id(); });
  EXPECT_EQ(seen, run);
  EXPECT_FALSE(Context::current().run_id().has_value());
}

TEST(ContextTest, AnInstrumentedTaskFindsItsContextOnEveryThread) {
  RunId task_run = RunId::generate();
  RunId other_run = RunId::generate();
  Context task_context(Dispatch::disabled(), task_run);
  Context other_context(Dispatch::disabled(), other_run);

  std::vector<std::optional<RunId>> seen;
  auto task = task_context.instrument([&seen] { seen.push_back(Context::current().run_id()); });

  // Step 1 on a thread with nothing entered, step 2 on a thread that has a
  // context of its own; each thread's stack is as before after its step.
  std::thread first([&] {
    task();
    EXPECT_FALSE(Context::current().run_id().has_value());
  });
  first.join();
  std::thread second([&] {
    ContextGuard own = other_context.enter();
    task();
    EXPECT_EQ(Context::current().run_id(), other_run);
    own = ContextGuard();
    EXPECT_FALSE(Context::current().run_id().has_value());
  });
  second.join();
  task();
  EXPECT_FALSE(Context::current().run_id().has_value());

  ASSERT_EQ(seen.size(), 3u);
  for (const auto& run : seen) EXPECT_EQ(run, task_run);
}

TEST(ContextTest, AnInstrumentedTaskIsDestroyedInsideItsContext) {
  RunId run = RunId::generate();
  std::optional<RunId> seen_at_destruction;
  struct Probe {
    std::optional<RunId>* out;
    bool armed = true;
    Probe(std::optional<RunId>* o) : out(o) {}
    Probe(Probe&& other) noexcept : out(other.out) { other.armed = false; }
    ~Probe() {
      if (armed) *out = Context::current().run_id();
    }
    void operator()() const {}
  };
  { auto task = Context(Dispatch::disabled(), run).instrument(Probe(&seen_at_destruction)); }
  EXPECT_EQ(seen_at_destruction, run);
}

TEST(ContextTest, EventsCarryTheSpanOrNull) {
  Recording recording;
  RunId run = RunId::generate();
  Context root(recording.dispatch, run);
  std::optional<SpanId> span;
  root.in_scope([&] {
    emit_event(Lifecycle{"cli"});
    Context child = root.child_span(SpanName("step"), {{"k", true}});
    span = child.span_id();
    child.in_scope([] { emit_event(Lifecycle{"mcp"}); });
  });
  auto records = recording.flushed_records();
  ASSERT_EQ(records.size(), 4u);
  const auto& outside = std::get<EventRecord>(records[0]);
  EXPECT_EQ(outside.run_id, run);
  EXPECT_FALSE(outside.span_id.has_value());
  EXPECT_EQ(outside.schema.name().str(), "kiv.frontend.lifecycle");
  EXPECT_EQ(outside.payload.text(), R"({"frontend":"cli"})");
  const auto& started = std::get<SpanStartedRecord>(records[1]);
  EXPECT_EQ(started.span_id, span);
  EXPECT_FALSE(started.parent_span_id.has_value());
  EXPECT_EQ(std::get<EventRecord>(records[2]).span_id, span);
  EXPECT_EQ(std::get<SpanEndedRecord>(records[3]).span_id, span);
}

TEST(ContextTest, EventsThatCannotBeBuiltAreDroppedSilently) {
  Recording recording;
  Context(recording.dispatch, RunId::generate()).in_scope([] {
    emit_event(OutOfRange{});
    emit_event(VersionZero{});
  });
  EXPECT_TRUE(recording.flushed_records().empty());
}

TEST(ContextTest, EmittedArtifactsLandInTheFileStore) {
  testing::TempDir temp;
  auto store = *FileTracingStore::open(temp.path());
  DispatchBuilder builder;
  builder.tracing_store(store);
  Dispatch dispatch = *builder.build();
  RunId run = RunId::generate();
  auto emission = Context(dispatch, run).in_scope(
      [] { return emit_bytes_artifact(png_options(), std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}); });
  ASSERT_TRUE(emission.ok());
  auto receipt = emission->wait();
  ASSERT_TRUE(receipt.ok() && receipt->has_value());
  const ArtifactMetadata& metadata = **receipt;
  EXPECT_EQ(testing::read_file(store->artifact_path(metadata)), "\x89PNG");
  EXPECT_EQ(store->artifact_path(metadata).parent_path(), temp.path() / "artifacts" / run.to_string());
  ASSERT_TRUE(dispatch.flush().ok());
  auto lines = testing::read_lines(temp.path() / "records.jsonl");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind(R"({"version":1,"record":{"type":"artifact","run_id":")" + run.to_string() + "\",\"span_id\":null,", 0),
            0u);
}

}  // namespace
}  // namespace kiv::tracing
