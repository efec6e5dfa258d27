#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kiv/base/start_thread.hpp"
#include "kiv/cli/commands/mcp/call_pool.hpp"
#include "kiv/cli/commands/mcp/frontend.hpp"
#include "kiv/cli_invoke/arguments.hpp"
#include "thread_room.hpp"

namespace kiv::cli::commands::mcp::frontend {
namespace {

namespace ci = kiv::cli_invoke;
using kiv::base::Json;

ci::InvokeCommand fake(std::string_view id, ci::CommandNamespace ns, ci::InvokeHandler handler,
                       ci::TargetPolicy policy = ci::TargetPolicy::Forbidden) {
  static const ci::CommandArguments kNoArguments{};
  ci::InvokeCommand command;
  command.arguments = &kNoArguments;
  command.target_policy = policy;
  command.id = id;
  command.about = "fake";
  command.handler = std::move(handler);
  command.command_namespace = ns;
  return command;
}

ci::InvokeTask completed(std::optional<Json> value) {
  ci::InvokeCommandOutput output;
  output.value = std::move(value);
  return ci::InvokeTask::ready(std::move(output));
}

std::shared_ptr<const ci::InvokeRegistry> registry_of(std::vector<ci::InvokeCommand> commands) {
  auto registry = std::make_shared<ci::InvokeRegistry>();
  registry->commands = std::move(commands);
  return registry;
}

std::vector<McpInvokeAdapter> adapters_of(const ci::InvokeRegistry& registry) {
  std::vector<McpInvokeAdapter> adapters;
  for (const auto& command : registry.commands) adapters.push_back(command_adapter(command));
  return adapters;
}

class McpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kiv-mcp-server-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::shared_ptr<const McpServer> server(std::vector<ci::InvokeCommand> commands) {
    auto registry = registry_of(std::move(commands));
    auto built = McpServer::with_registry(dir_ / ".kiv" / "store", registry, adapters_of(*registry));
    EXPECT_TRUE(built.ok()) << built.error();
    return *built;
  }

  // Starts a call; the future gets its answer.
  std::future<ToolAnswer> start(const McpServer& server, const std::string& arguments,
                                ci::CancellationToken token = {},
                                Poster post = [](std::function<void()> task) { std::thread(std::move(task)).detach(); }) {
    auto request = read_invoke_tool_request(Json::parse(arguments));
    EXPECT_TRUE(request.ok());
    auto promise = std::make_shared<std::promise<ToolAnswer>>();
    auto future = promise->get_future();
    server.invoke(*request, ci::InvokeCancellation::from_token(token), pool_, post,
                  [promise](ToolAnswer answer) { promise->set_value(std::move(answer)); });
    return future;
  }

  ToolAnswer call(const McpServer& server, const std::string& arguments) { return start(server, arguments).get(); }

  std::vector<Json> records() const {
    std::vector<Json> out;
    std::ifstream in(dir_ / ".kiv" / "store" / "records.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
    return out;
  }

  std::filesystem::path dir_;
  CallPool pool_;
};

TEST_F(McpServerTest, WithRegistryChecksTheAdapters) {
  auto registry = registry_of({fake("a", ci::CommandNamespace::Display, nullptr),
                               fake("b", ci::CommandNamespace::Display, nullptr),
                               fake("x", ci::CommandNamespace::Display, nullptr)});
  auto adapter = [](const char* id) { return McpInvokeAdapter::typed(id, nullptr); };
  struct Case {
    std::vector<McpInvokeAdapter> adapters;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{adapter("a"), adapter("b"), adapter("x"), adapter("x")}, "duplicate MCP invoke adapter id: x"},
      {{adapter("x")}, "missing MCP invoke adapter ids: a, b"},
      {{adapter("x"), adapter("z")}, "missing MCP invoke adapter ids: a, b"},
      {{adapter("b"), adapter("a"), adapter("x"), adapter("z")}, "extra MCP invoke adapter ids: z"},
  };
  for (const auto& c : cases) {
    auto built = McpServer::with_registry(dir_, registry, c.adapters);
    ASSERT_FALSE(built.ok()) << c.message;
    EXPECT_EQ(built.error(), c.message);
  }
  EXPECT_TRUE(McpServer::with_registry(dir_, registry, adapters_of(*registry)).ok());
}

TEST_F(McpServerTest, InitializeNegotiatesTheProtocolVersion) {
  auto server = this->server({});
  EXPECT_EQ(server->initialize_result("2024-11-05")["protocolVersion"], "2024-11-05");
  EXPECT_EQ(server->initialize_result("2025-03-26")["protocolVersion"], "2025-03-26");
  // A version it does not know gets its own, whether it sorts before or after.
  for (const char* unknown : {"2099-01-01", "", "0", "2024-10-07", "2025-01-01", "2024-11-05 "}) {
    EXPECT_EQ(server->initialize_result(unknown)["protocolVersion"], "2025-03-26") << unknown;
  }
  Json info = server->initialize_result("2025-03-26");
  EXPECT_EQ(info["serverInfo"], Json::parse(R"({"name":"kiv","version":"0.0.16"})"));
  EXPECT_EQ(info["capabilities"], Json::parse(R"({"tools":{}})"));
}

TEST_F(McpServerTest, ChecksAnswerProtocolErrorsAndRecordNothing) {
  auto server = this->server({fake("display.list", ci::CommandNamespace::Display,
                                   [](ci::InvokeCommandInput) { return completed(Json(1)); })});
  struct Case {
    std::string arguments;
    std::string message;
  };
  const std::vector<Case> cases = {
      {R"({"command_id":"no.such"})", "unknown invoke command: no.such"},
      {R"({"command_id":"display.list","target":{"application_id":"a","display_id":" "}})",
       "target must set at most one of application_id, window_id, or display_id"},
      {R"({"command_id":"display.list","target":{"window_id":"   "}})", "target.window_id cannot be empty"},
      {R"({"command_id":"display.list","target":{"application_id":"\u3000"}})",
       "target.application_id cannot be empty"},
  };
  for (const auto& c : cases) {
    ToolAnswer answer = call(*server, c.arguments);
    ASSERT_FALSE(answer.ok()) << c.arguments;
    EXPECT_EQ(answer.error().code, kInvalidParams);
    EXPECT_EQ(answer.error().message, c.message);
  }
  EXPECT_TRUE(records().empty());
  // No store is opened for an unknown command.
  std::filesystem::remove_all(dir_ / ".kiv");
  (void)call(*server, R"({"command_id":"no.such"})");
  EXPECT_FALSE(std::filesystem::exists(dir_ / ".kiv"));

  ToolAnswer store = call(*server, R"({"command_id":"display.list","store_root":"/proc/x"})");
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().message.rfind("failed to open MCP tracing store /proc/x: ", 0), 0u) << store.error().message;
}

TEST_F(McpServerTest, AnswersPresentationsAndRecordsEachCallAsItsOwnRun) {
  std::mutex mutex;
  std::vector<std::optional<ci::ExecutionTarget>> targets;
  auto server = this->server({
      fake("display.list", ci::CommandNamespace::Display,
           [&](ci::InvokeCommandInput input) {
             std::lock_guard lock(mutex);
             targets.push_back(input.target);
             return completed(Json::parse(R"({"b":[1,{"z":1,"a":"é"}],"a":null})"));
           },
           ci::TargetPolicy::OptionalPoint),
      fake("window.list", ci::CommandNamespace::Window, [](ci::InvokeCommandInput) { return completed(std::nullopt); }),
      fake("app.fail", ci::CommandNamespace::App,
           [](ci::InvokeCommandInput) {
             return ci::InvokeTask::ready(
                 kiv::base::err(ci::InvokeFailure::make(ci::FailureCode::NotFound, "nothing there")));
           }),
  });

  ToolAnswer first = call(*server, R"({"command_id":"display.list","target":{"window_id":" 7 "}})");
  ASSERT_TRUE(first.ok()) << first.error().message;
  const Json& content = first.value()["structuredContent"];
  EXPECT_EQ(content["status"], "completed");
  EXPECT_EQ(first.value()["isError"], false);
  EXPECT_EQ(first.value()["content"][0]["type"], "text");
  EXPECT_EQ(first.value()["content"][0]["text"], kiv::base::to_json_compact(content));
  EXPECT_EQ(kiv::base::to_json_compact(content["result"]), R"({"a":null,"b":[1,{"a":"é","z":1}]})");
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0], ci::ExecutionTarget::window(" 7 "));

  ToolAnswer second = call(*server, R"({"command_id":"display.list","target":[null,null,null]})");
  ASSERT_TRUE(second.ok());
  EXPECT_NE(second.value()["structuredContent"]["run_id"], content["run_id"]);
  EXPECT_EQ(targets[1], std::nullopt);

  ToolAnswer empty = call(*server, R"({"command_id":"window.list"})");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value()["structuredContent"].contains("result"));
  EXPECT_TRUE(empty.value()["structuredContent"]["result"].is_null());

  ToolAnswer failed = call(*server, R"({"command_id":"app.fail"})");
  ASSERT_TRUE(failed.ok());
  EXPECT_EQ(failed.value()["isError"], true);
  Json expected = Json::parse(R"({"command_id":"app.fail","failure":"nothing there",)"
                              R"("failure_details":{"code":"not_found","message":"nothing there"},"status":"failed"})");
  expected["run_id"] = failed.value()["structuredContent"]["run_id"];
  EXPECT_EQ(failed.value()["structuredContent"], kiv::base::with_sorted_keys(expected));

  // One lifecycle event per call, under the call's own Run.
  std::vector<std::string> runs;
  for (const Json& record : records()) {
    const Json& body = record["record"];
    if (body["type"] != "event" || body["schema"]["name"] != "kiv.frontend.lifecycle") continue;
    EXPECT_EQ(body["payload"], Json::parse(R"({"frontend":"mcp"})"));
    runs.push_back(body["run_id"]);
  }
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0], content["run_id"]);
  EXPECT_EQ(runs[3], failed.value()["structuredContent"]["run_id"]);
}

TEST_F(McpServerTest, OnlyOverlayCommandsKeepTheOverlayInput) {
  std::mutex mutex;
  std::map<std::string, std::optional<std::string>> seen;
  auto remember = [&](ci::InvokeCommandInput input) {
    std::lock_guard lock(mutex);
    auto found = input.args.find("overlay");
    seen[input.command_id] = found == input.args.end() ? std::nullopt : std::optional(found->second);
    return completed(std::nullopt);
  };
  auto server = this->server({fake("display.capture", ci::CommandNamespace::Display, remember),
                              fake("overlay.outline", ci::CommandNamespace::Overlay, remember),
                              fake("overlay.cursor", ci::CommandNamespace::Overlay, remember)});
  ASSERT_TRUE(call(*server, R"({"command_id":"display.capture","inputs":{"overlay":"true"}})").ok());
  ASSERT_TRUE(call(*server, R"({"command_id":"overlay.outline","inputs":{"overlay":"true"}})").ok());
  ASSERT_TRUE(call(*server, R"({"command_id":"overlay.cursor"})").ok());
  EXPECT_EQ(seen["display.capture"], std::optional<std::string>("false"));
  EXPECT_EQ(seen["overlay.outline"], std::optional<std::string>("true"));
  EXPECT_EQ(seen["overlay.cursor"], std::nullopt);
}

TEST_F(McpServerTest, CancellationAnswersAtOnceWhileTheCommandGoesOn) {
  // Shared with the command's thread, which outlives this body until the
  // pool ends.
  struct Gate {
    std::promise<void> started;
    std::promise<void> saw_cancellation;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
  };
  auto gate = std::make_shared<Gate>();
  auto server = this->server({fake("overlay.cursor", ci::CommandNamespace::Overlay, [gate](ci::InvokeCommandInput input) {
    gate->started.set_value();
    input.cancellation.cancelled();
    gate->saw_cancellation.set_value();
    gate->released.wait();  // the command is slow to stop
    return completed(Json("late"));
  })});
  ci::CancellationToken token;
  auto answer = start(*server, R"({"command_id":"overlay.cursor"})", token);
  gate->started.get_future().wait();
  token.cancel();
  ToolAnswer cancelled = answer.get();  // before the command has returned
  // The command sees the cancellation too, on its own thread.
  EXPECT_EQ(gate->saw_cancellation.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  gate->release.set_value();
  ASSERT_TRUE(cancelled.ok());
  const Json& content = cancelled.value()["structuredContent"];
  EXPECT_EQ(cancelled.value()["isError"], true);
  EXPECT_EQ(content["failure"], "invoke cancelled");
  EXPECT_EQ(content["failure_details"]["code"], "command_failed");

  std::vector<std::string> names;
  for (const Json& record : records()) {
    const Json& body = record["record"];
    if (body["type"] != "event") continue;
    EXPECT_EQ(body["run_id"], content["run_id"]);
    names.push_back(body["schema"]["name"]);
    if (names.back() == "kiv.frontend.cancelled") {
      EXPECT_EQ(body["payload"], Json::parse(R"({"frontend":"mcp","reason":"request_cancelled"})"));
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"kiv.frontend.lifecycle", "kiv.frontend.cancelled"}));
}

// Cancelled calls whose commands do not stop answer at once and give their
// places up: a later call runs although every place was taken.
TEST_F(McpServerTest, CancelledCallsThatGoOnHoldNoPlaceOfThePool) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  auto server = this->server(
      {fake("overlay.cursor", ci::CommandNamespace::Overlay,
            [gate](ci::InvokeCommandInput) {
              std::unique_lock lock(gate->mutex);
              ++gate->started;
              gate->changed.notify_all();
              gate->changed.wait(lock, [&] { return gate->open; });  // deaf to its cancellation
              return completed(Json("late"));
            }),
       fake("display.list", ci::CommandNamespace::Display, [](ci::InvokeCommandInput) { return completed(Json("ok")); })});
  const std::size_t places = CallPool::Limits{}.max_running;
  std::vector<ci::CancellationToken> tokens(places);
  std::vector<std::future<ToolAnswer>> stuck;
  for (auto& token : tokens) stuck.push_back(start(*server, R"({"command_id":"overlay.cursor"})", token));
  {
    std::unique_lock lock(gate->mutex);
    gate->changed.wait(lock, [&] { return gate->started == static_cast<int>(places); });
  }
  for (auto& token : tokens) token.cancel();
  for (auto& answer : stuck) {
    ToolAnswer cancelled = answer.get();
    ASSERT_TRUE(cancelled.ok());
    EXPECT_EQ(cancelled.value()["structuredContent"]["failure"], "invoke cancelled");
  }
  auto later = start(*server, R"({"command_id":"display.list"})");
  ASSERT_EQ(later.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  ToolAnswer answered = later.get();
  ASSERT_TRUE(answered.ok());
  EXPECT_EQ(answered.value()["structuredContent"]["result"], "ok");
  {
    std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->changed.notify_all();
}

// The answer's sink holds the request's token, as a session's does: the
// token must not keep the call (and its recording thread) alive.
TEST_F(McpServerTest, AnsweredCallsLeaveNoRecordingThreadBehind) {
  auto server = this->server(
      {fake("display.list", ci::CommandNamespace::Display, [](ci::InvokeCommandInput) { return completed(Json("ok")); })});
  auto recording_threads = [] {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (name == "kiv-tracing") ++count;
    }
    return count;
  };
  auto settled = [&](int most) {
    for (int k = 0; k < 600 && recording_threads() > most; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return recording_threads();
  };
  const int before = settled(0);
  for (int k = 0; k < 20; ++k) {
    auto token = std::make_shared<ci::CancellationToken>();
    auto request = read_invoke_tool_request(Json::parse(R"({"command_id":"display.list"})"));
    ASSERT_TRUE(request.ok());
    auto promise = std::make_shared<std::promise<ToolAnswer>>();
    auto future = promise->get_future();
    Poster post = [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
    server->invoke(*request, ci::InvokeCancellation::from_token(*token), pool_, post,
                   [promise, token](ToolAnswer answer) { promise->set_value(std::move(answer)); });
    ASSERT_TRUE(future.get().ok());
  }
  EXPECT_EQ(settled(before), before);
}

TEST_F(McpServerTest, ACommandThatStopsOnCancellationAnswersAsCancelledBeforeThePostedCancellationRuns) {
  struct Held {
    std::mutex mutex;
    std::vector<std::function<void()>> tasks;
  };
  auto held = std::make_shared<Held>();
  Poster post = [held](std::function<void()> task) {
    std::lock_guard lock(held->mutex);
    held->tasks.push_back(std::move(task));
  };
  auto started = std::make_shared<std::promise<void>>();
  auto server = this->server({fake("overlay.cursor", ci::CommandNamespace::Overlay, [started](ci::InvokeCommandInput input) {
    started->set_value();
    input.cancellation.cancelled();
    return completed(Json("stopped"));  // a hold cut short ends as done
  })});
  ci::CancellationToken token;
  auto answer = start(*server, R"({"command_id":"overlay.cursor"})", token, post);
  started->get_future().wait();
  token.cancel();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ToolAnswer cancelled = answer.get();
  ASSERT_TRUE(cancelled.ok());
  EXPECT_EQ(cancelled.value()["isError"], true);
  EXPECT_EQ(cancelled.value()["structuredContent"]["failure"], "invoke cancelled");
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock(held->mutex);
    tasks.swap(held->tasks);
  }
  for (auto& task : tasks) task();  // the late cancellation answers nothing more
}

// A call records in the starting folder's store, else (a folder the user
// cannot write, such as /) in the user's state folder.
TEST(McpStoreRootTest, IsTheStartingFolderThenTheUsersStateFolder) {
  struct Case {
    const char* state_home;
    const char* home;
    std::filesystem::path fallback;
  };
  const std::vector<Case> cases = {
      {"/s", "/h", "/s/kiv/mcp-store"},
      {nullptr, "/h", "/h/.local/state/kiv/mcp-store"},
      {"relative", "/h", "/h/.local/state/kiv/mcp-store"},
  };
  const char* saved_state = std::getenv("XDG_STATE_HOME");
  const char* saved_home = std::getenv("HOME");
  const std::string state_before = saved_state ? saved_state : "";
  const std::string home_before = saved_home ? saved_home : "";
  for (const auto& c : cases) {
    if (c.state_home) ::setenv("XDG_STATE_HOME", c.state_home, 1); else ::unsetenv("XDG_STATE_HOME");
    ::setenv("HOME", c.home, 1);
    const DefaultStoreRoots roots = default_store_roots("/w");
    EXPECT_EQ(roots.primary, "/w/.kiv/store");
    EXPECT_EQ(roots.fallback, c.fallback) << (c.state_home ? c.state_home : "(unset)");
  }
  if (saved_state) ::setenv("XDG_STATE_HOME", state_before.c_str(), 1); else ::unsetenv("XDG_STATE_HOME");
  if (saved_home) ::setenv("HOME", home_before.c_str(), 1); else ::unsetenv("HOME");
}

TEST_F(McpServerTest, RecordsInTheFallbackOnlyWhenTheStartingFolderCannotHoldTheStore) {
  // A regular file where a folder should be: no user, root included, can
  // make the store below it.
  const auto blocked = dir_ / "blocked";
  std::ofstream(blocked).put('x');
  const auto fallback = dir_ / "state" / "kiv" / "mcp-store";
  auto registry = registry_of({fake("display.list", ci::CommandNamespace::Display,
                                    [](ci::InvokeCommandInput) { return completed(Json(1)); })});
  struct Case {
    std::filesystem::path primary;
    std::optional<std::filesystem::path> fallback;
    std::filesystem::path records_in;  // empty: the call fails
  };
  const std::vector<Case> cases = {
      {dir_ / "work" / ".kiv" / "store", fallback, dir_ / "work" / ".kiv" / "store"},
      {blocked / ".kiv" / "store", fallback, fallback},
      {blocked / ".kiv" / "store", std::nullopt, {}},
      {blocked / ".kiv" / "store", blocked / "state", {}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir_ / "work");
    std::filesystem::remove_all(dir_ / "state");
    auto built = McpServer::with_registry(DefaultStoreRoots(c.primary, c.fallback), registry, adapters_of(*registry));
    ASSERT_TRUE(built.ok()) << built.error();
    ToolAnswer answer = call(**built, R"({"command_id":"display.list"})");
    if (c.records_in.empty()) {
      ASSERT_FALSE(answer.ok()) << c.primary;
      const std::string& message = answer.error().message;
      EXPECT_EQ(message.rfind("failed to open MCP tracing store " + c.primary.string() + ": ", 0), 0u) << message;
      if (c.fallback) {
        EXPECT_NE(message.find("; failed to open MCP tracing store " + c.fallback->string()), std::string::npos)
            << message;
      }
      continue;
    }
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_TRUE(std::filesystem::exists(c.records_in / "records.jsonl")) << c.records_in;
    if (c.records_in != fallback) {
      EXPECT_FALSE(std::filesystem::exists(fallback));
    }
  }
}

// Under an address-space limit: with no thread to run it and none that
// could start, a job is refused with the reason instead of waiting for
// ever; once there is room, the next one runs.
TEST(CallPoolTest, AJobNoThreadCanRunIsRefusedNotLeftWaiting) {
  EXPECT_EQ(kiv::testing::in_child([] {
              CallPool pool(CallPool::Limits{2, 1, std::chrono::milliseconds(50)});
              if (!kiv::testing::limit_room(1 << 20)) return 1;
              std::optional<std::string> refused;
              bool ran = false;
              pool.submit([&] { ran = true; }, [&](std::string reason) { refused = std::move(reason); });
              if (ran || refused != std::string(kiv::base::kNoThreadText) || pool.thread_count() != 0) return 2;
              if (!kiv::testing::limit_room(RLIM_INFINITY)) return 3;
              std::promise<void> done;
              pool.submit([&] { done.set_value(); }, [](std::string) {});
              return done.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready ? 0 : 4;
            }),
            0);
}

// A job that throws (memory that ran out while it answered) is over; its
// thread goes on with the next one.
TEST(CallPoolTest, AJobThatThrowsEndsNeitherItsThreadNorTheProcess) {
  CallPool pool(CallPool::Limits{1, 1, std::chrono::seconds(60)});
  pool.submit([] { throw std::bad_alloc(); }, [](std::string reason) { ADD_FAILURE() << reason; });
  std::promise<void> done;
  pool.submit([&] { done.set_value(); }, [](std::string reason) { ADD_FAILURE() << reason; });
  EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(pool.thread_count(), 1u);
}

TEST(CallPoolTest, RunsAtMostTheCapAndQueuesTheRestInOrder) {
  CallPool pool(CallPool::Limits{2, 1, std::chrono::milliseconds(50)});
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> order;
  int running = 0;
  int most = 0;
  bool open = false;
  for (int k = 0; k < 6; ++k) {
    pool.submit([&, k] {
      std::unique_lock lock(mutex);
      order.push_back(k);
      most = std::max(most, ++running);
      changed.notify_all();
      changed.wait(lock, [&] { return open; });
      --running;
      changed.notify_all();
    }, [](std::string reason) { ADD_FAILURE() << reason; });
  }
  {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return order.size() == 2; });
    // The first two start on two threads at once, in either order.
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(std::set<int>(order.begin(), order.end()), (std::set<int>{0, 1}));
    open = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return order.size() == 6 && running == 0; });
  }
  EXPECT_EQ(most, 2);
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_LE(pool.thread_count(), 2u);
  // Idle threads beyond the kept one end on their own.
  for (int k = 0; k < 600 && pool.thread_count() > 1; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(pool.thread_count(), 1u);
}

}  // namespace
}  // namespace kiv::cli::commands::mcp::frontend
