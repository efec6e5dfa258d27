#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "kiv/tracing/context.hpp"
#include "kiv/tracing/file_store.hpp"
#include "tracing_test_support.hpp"

namespace kiv::tracing {
namespace {

constexpr int kThreadsPerDispatch = 4;
constexpr int kEventsPerThread = 300;

struct Numbered {
  int writer;
  int n;
  std::string filler;
  static constexpr std::string_view kEventName = "test.numbered";
  static constexpr std::uint32_t kSchemaVersion = 1;
};
void to_json(base::Json& json, const Numbered& value) {
  json = base::Json{{"writer", value.writer}, {"n", value.n}, {"filler", value.filler}};
}

// Opens its own store on `root` and records from several threads; returns
// whether every flush succeeded.
bool record_from_threads(const std::filesystem::path& root, int first_writer) {
  auto store = FileTracingStore::open(root);
  if (!store) return false;
  DispatchBuilder builder;
  builder.tracing_store(*store);
  auto dispatch = builder.build();
  if (!dispatch) return false;
  Context context(*dispatch, RunId::generate());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreadsPerDispatch; ++t) {
    threads.emplace_back([&, writer = first_writer + t] {
      context.in_scope([&] {
        for (int n = 0; n < kEventsPerThread; ++n) {
          // Lines from under a hundred bytes to past 12 KiB.
          emit_event(Numbered{writer, n, std::string(static_cast<std::size_t>((n * 97) % 12000), 'x')});
        }
      });
    });
  }
  for (auto& thread : threads) thread.join();
  return dispatch->flush().ok();
}

TEST(ConcurrencyTest, ThreadsAndProcessesAppendWholeLines) {
  testing::TempDir temp;
  std::filesystem::path root = temp.path() / "store";
  ASSERT_TRUE(FileTracingStore::open(root).ok());

  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(start[1]);
    char go = 0;
    bool ok = ::read(start[0], &go, 1) == 1;
    ok = ok && record_from_threads(root, 100) && record_from_threads(root, 200);
    ::_exit(ok ? 0 : 1);
  }
  ::close(start[0]);
  ASSERT_EQ(::write(start[1], "g", 1), 1);
  ::close(start[1]);

  // Two dispatches, each with its own store descriptor, alongside the child.
  bool parent_ok[2] = {false, false};
  std::thread a([&] { parent_ok[0] = record_from_threads(root, 0); });
  std::thread b([&] { parent_ok[1] = record_from_threads(root, 10); });
  a.join();
  b.join();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(parent_ok[0] && parent_ok[1]);

  std::string text = testing::read_file(root / "records.jsonl");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  auto lines = testing::read_lines(root / "records.jsonl");
  const int writers = 4 * kThreadsPerDispatch;
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(writers * kEventsPerThread));

  std::set<std::pair<int, int>> seen;
  std::set<std::string> event_ids;
  int broken = 0;
  for (const auto& line : lines) {
    auto parsed = base::parse_json_strict(line);
    if (!parsed) {
      ++broken;
      continue;
    }
    const auto& payload = (*parsed)["record"]["payload"];
    seen.insert({payload["writer"].get<int>(), payload["n"].get<int>()});
    event_ids.insert((*parsed)["record"]["event_id"].get<std::string>());
  }
  EXPECT_EQ(broken, 0);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(writers * kEventsPerThread));
  EXPECT_EQ(event_ids.size(), lines.size());
}

}  // namespace
}  // namespace kiv::tracing
