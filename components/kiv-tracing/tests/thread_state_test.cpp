#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fake_store.hpp"
#include "kiv/tracing/context.hpp"

namespace kiv::tracing {
namespace {

struct Noted {
  static constexpr std::string_view kEventName = "test.noted";
  static constexpr std::uint32_t kSchemaVersion = 1;
};
void to_json(base::Json& json, const Noted&) { json = base::Json::object(); }

struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(ends), 0); }
  ~Pipe() {
    for (int end : ends) {
      if (end >= 0) ::close(end);
    }
  }
};

// A thread's first record makes its tracing state. That must not wait for a
// module another thread is loading: the loader holds its lock while the
// module's constructor runs, here until the record is made.
TEST(ThreadStateTest, AThreadRecordsWhileAnotherThreadLoadsAModule) {
  Pipe started, release;
  ::setenv("KIV_HELD_MODULE_STARTED_FD", std::to_string(started.ends[1]).c_str(), 1);
  ::setenv("KIV_HELD_MODULE_RELEASE_FD", std::to_string(release.ends[0]).c_str(), 1);
  auto store = std::make_shared<testing::FakeStore>();
  Dispatch dispatch = *DispatchBuilder().tracing_store(store).on_caller_thread().build();

  // Both threads exist before the loader is held: making a thread takes a loader lock too.
  std::promise<void> held;
  std::thread recorder([&, go = held.get_future()] {
    go.wait();
    with_default(dispatch, [] {
      Context root = Context::root(RunId::generate());
      root.in_scope([] { emit_event(Noted{}); });
    });
    char byte = 1;
    EXPECT_EQ(::write(release.ends[1], &byte, 1), 1);
  });
  void* module = nullptr;
  std::thread loader([&] { module = ::dlopen(KIV_HELD_MODULE, RTLD_NOW | RTLD_LOCAL); });
  char byte = 0;
  EXPECT_EQ(::read(started.ends[0], &byte, 1), 1);
  held.set_value();
  recorder.join();
  loader.join();
  ::unsetenv("KIV_HELD_MODULE_STARTED_FD");
  ::unsetenv("KIV_HELD_MODULE_RELEASE_FD");

  ASSERT_NE(module, nullptr) << ::dlerror();
  const auto* released = static_cast<const int*>(::dlsym(module, "kiv_held_module_released"));
  ASSERT_NE(released, nullptr);
  EXPECT_EQ(*released, 1) << "the record waited for the module to load";
  ::dlclose(module);
  ASSERT_TRUE(dispatch.flush().ok());
  EXPECT_FALSE(store->records().empty());
}

// A thread's state is its own and goes with it; a later thread starts afresh.
TEST(ThreadStateTest, EachThreadHasItsOwnDefaultDispatch) {
  auto store = std::make_shared<testing::FakeStore>();
  Dispatch dispatch = *DispatchBuilder().tracing_store(store).on_caller_thread().build();
  with_default(dispatch, [] {
    EXPECT_TRUE(current_dispatch().has_value());
    std::thread([] { EXPECT_FALSE(current_dispatch().has_value()); }).join();
  });
  EXPECT_FALSE(current_dispatch().has_value());
  std::thread([&] {
    with_default(dispatch, [] { EXPECT_TRUE(current_dispatch().has_value()); });
  }).join();
  std::thread([] { EXPECT_FALSE(current_dispatch().has_value()); }).join();
}

}  // namespace
}  // namespace kiv::tracing
