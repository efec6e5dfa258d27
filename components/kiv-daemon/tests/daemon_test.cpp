// The daemon state: the local Device and its ID file, Runs, and the Control
// operations' rules.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "daemon/daemon_state.hpp"
#include "daemon/local_device.hpp"
#include "kiv/base/trusted_files.hpp"
#include "kiv/daemon/daemon.hpp"
#include "terminal_in_place.hpp"
#include "test_support.hpp"

namespace {

using namespace kiv::daemon;
using namespace kiv::daemon::testing;
using kiv::http::rpc::Code;

unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

class DaemonTest : public ::testing::Test {
 protected:
  kiv::base::Result<std::shared_ptr<Daemon>, std::string> open(const std::filesystem::path& root) {
    RunnerRuntime child = ExecutableRunnerRuntime{test_runner(), {}, std::nullopt, {}};
    return Daemon::open_with_runner_providers_and_parent_endpoint(threads_.io, root, std::nullopt, child, {});
  }
  std::shared_ptr<Daemon> opened(const std::filesystem::path& root) {
    auto daemon = open(root);
    EXPECT_TRUE(daemon) << (daemon ? "" : daemon.error());
    return daemon ? daemon.value() : nullptr;
  }

  // The daemon state alone, without a Runner runtime, under `retention`.
  std::shared_ptr<DaemonState> state(RunRetention retention) {
    auto supervisor = RunnerSupervisor::with_providers(threads_.io, std::string(64, 'a'), std::nullopt, std::nullopt, {});
    EXPECT_TRUE(supervisor);
    if (!supervisor) return nullptr;
    return std::make_shared<DaemonState>(threads_.io, local_device_record(std::string(64, 'a')),
                                         std::move(supervisor).value(), std::move(retention));
  }

  TempDir dir_;
  IoThreads threads_;
};

TEST_F(DaemonTest, TheFirstOpenCreatesAPrivateIdThatLaterOpensRead) {
  auto root = dir_ / "s";
  auto daemon = opened(root);
  ASSERT_TRUE(daemon);
  EXPECT_EQ(mode_of(root / "control"), 0700u);
  EXPECT_EQ(mode_of(root / "control" / "device-id"), 0600u);
  auto text = read_file(root / "control" / "device-id");
  ASSERT_EQ(text.size(), 65u);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), 64u);
  auto devices = daemon->list_devices();
  ASSERT_TRUE(devices);
  ASSERT_EQ(devices->size(), 1u);
  EXPECT_EQ(devices->front().id.str(), text.substr(0, 64));
  EXPECT_TRUE(devices->front().local);
  EXPECT_EQ(devices->front().platform, 1);
  EXPECT_EQ(devices->front().labels, (std::map<std::string, std::string>{{"kiv.dev/platform", "DEVICE_PLATFORM_LINUX"}}));
  EXPECT_EQ(opened(root)->list_devices()->front().id.str(), text.substr(0, 64));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(root / "control")) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"device-id"});
}

TEST_F(DaemonTest, StoredIds) {
  auto root = dir_ / "s";
  std::filesystem::create_directories(root / "control");
  std::filesystem::permissions(root / "control", std::filesystem::perms(0755));
  auto id_file = root / "control" / "device-id";
  std::string upper(64, 'A');
  write_file(id_file, "  " + upper + "  ");
  auto daemon = opened(root);
  ASSERT_TRUE(daemon);
  EXPECT_EQ(mode_of(root / "control"), 0700u) << "made private at every open";
  std::string lower(64, 'a');
  EXPECT_EQ(daemon->list_devices()->front().id.str(), lower);
  EXPECT_TRUE(daemon->get_device(lower)->has_value());
  EXPECT_FALSE(daemon->get_device(upper)->has_value());
  EXPECT_EQ(read_file(id_file), "  " + upper + "  ") << "never rewritten";

  const char* refused[] = {"", "abc", "device_nope", "device_"};
  for (const char* text : refused) {
    write_file(id_file, text);
    auto failed = open(root);
    ASSERT_FALSE(failed) << text;
    EXPECT_EQ(failed.error(), "invalid local Device ID in " + id_file.string());
  }
  for (const char* uuid : {"0190b6d4f6a47c3e9b1a2c3d4e5f6a7b", "0190b6d4-f6a4-7c3e-9b1a-2c3d4e5f6a7b",
                           "{0190B6D4-F6A4-7C3E-9B1A-2C3D4E5F6A7B}", "urn:uuid:0190b6d4-f6a4-7c3e-9b1a-2c3d4e5f6a7b"}) {
    write_file(id_file, std::string("device_") + uuid + "\n");
    auto stored = opened(root);
    ASSERT_TRUE(stored) << uuid;
    auto devices = stored->list_devices();
    ASSERT_FALSE(devices);
    EXPECT_EQ(devices.error().kind(), ControlError::Kind::IdentityGenerationFailed);
    EXPECT_TRUE(devices.error().to_string().starts_with("failed to generate control-plane identity: "));
    EXPECT_EQ(map_control_error(devices.error()).code, Code::internal);
  }
}

TEST_F(DaemonTest, AControlPathThatIsAFileFailsTheOpen) {
  auto root = dir_ / "s";
  std::filesystem::create_directories(root);
  write_file(root / "control", "");
  auto failed = open(root);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("failed to create control-plane directory " + (root / "control").string() + ": "))
      << failed.error();
}

TEST_F(DaemonTest, AnIdentityAnotherUserCouldHaveWrittenIsRefused) {
  namespace fs = std::filesystem;
  const std::string id(64, 'a');
  auto linked = dir_ / "linked";
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directories(linked);
  fs::create_directory_symlink(dir_ / "elsewhere", linked / "control");
  auto loose = dir_ / "loose";
  fs::create_directories(loose / "control");
  write_file(loose / "control" / "device-id", id);
  fs::permissions(loose / "control" / "device-id", fs::perms(0666));
  auto pointed = dir_ / "pointed";
  fs::create_directories(pointed / "control");
  write_file(dir_ / "id", id);
  fs::create_symlink(dir_ / "id", pointed / "control" / "device-id");
  struct Row {
    fs::path root;
    std::string error;
  };
  const Row rows[] = {
      {linked, "refusing control-plane directory " + (linked / "control").string() + ": it is a symbolic link"},
      {loose, "refusing local Device ID " + (loose / "control" / "device-id").string() +
                  ": it is writable by group and others (mode 0666); run chmod go-w " +
                  (loose / "control" / "device-id").string()},
      {pointed, "refusing local Device ID " + (pointed / "control" / "device-id").string() + ": it is a symbolic link"},
  };
  for (const auto& row : rows) {
    auto failed = open(row.root);
    ASSERT_FALSE(failed) << row.root;
    EXPECT_EQ(failed.error(), row.error);
  }
  EXPECT_TRUE(names_in(dir_ / "elsewhere").empty()) << "nothing created through the link";

  auto other = other_user();
  if (!other) GTEST_SKIP() << "needs root to give a folder to another user";
  auto planted = dir_ / "planted";
  fs::create_directories(planted / "control");
  fs::permissions(planted / "control", fs::perms(0777));
  write_file(planted / "control" / "device-id", id);
  ASSERT_EQ(::chown((planted / "control").c_str(), *other, *other), 0);
  auto failed = open(planted);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "refusing control-plane directory " + (planted / "control").string() + ": it " +
                                kiv::base::foreign_owner_text(*other));
  ASSERT_EQ(::chown((planted / "control").c_str(), 0, 0), 0);
  ASSERT_EQ(::chown((planted / "control" / "device-id").c_str(), *other, *other), 0);
  failed = open(planted);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "refusing local Device ID " + (planted / "control" / "device-id").string() + ": it " +
                                kiv::base::foreign_owner_text(*other));
}

// A terminal where the ID should be is refused, and a daemon leading a
// session with no terminal does not take it as its controlling terminal.
TEST_F(DaemonTest, ATerminalWhereTheIdShouldBeIsRefusedAndNotTakenAsTheControllingTerminal) {
  auto root = dir_ / "s";
  std::filesystem::create_directories(root / "control");
  kiv::testing::TerminalInPlace terminal;
  if (!terminal.plant_at(root / "control" / "device-id")) GTEST_SKIP() << "no terminal can be made here";
  EXPECT_EQ(kiv::testing::in_a_session_without_terminal([&]() -> std::string {
              auto id = local_device_id(root, {});
              if (id) return "read " + id.value();
              const std::string refusal =
                  "refusing local Device ID " + (root / "control" / "device-id").string() + ": it is not a regular file";
              return id.error() == refusal ? "" : id.error();
            }),
            "");
}

// The ID is read and made in the control folder that was checked, even
// when a link takes that folder's place right after the check.
TEST_F(DaemonTest, TheDeviceIdIsMadeInTheControlFolderThatWasChecked) {
  namespace fs = std::filesystem;
  auto root = dir_ / "s";
  fs::create_directories(dir_ / "elsewhere");
  write_file(dir_ / "elsewhere" / "device-id", std::string(64, 'e') + "\n");
  auto id = local_device_id(root, [&] {
    fs::rename(root / "control", root / "checked");
    fs::create_directory_symlink(dir_ / "elsewhere", root / "control");
  });
  ASSERT_TRUE(id) << id.error();
  EXPECT_NE(id.value(), std::string(64, 'e'));
  EXPECT_EQ(read_file(root / "checked" / "device-id"), id.value() + "\n");
  EXPECT_EQ(names_in(dir_ / "elsewhere"), std::vector<std::string>{"device-id"});
  EXPECT_EQ(read_file(dir_ / "elsewhere" / "device-id"), std::string(64, 'e') + "\n");
}

TEST_F(DaemonTest, TheLocalDeviceIsNamedByHostname) {
  const char* saved = std::getenv("HOSTNAME");
  std::optional<std::string> kept = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("HOSTNAME", "box", 1);
  EXPECT_EQ(local_device_record(std::string(64, 'a')).name(), "box");
  ::setenv("HOSTNAME", "", 1);
  EXPECT_EQ(local_device_record(std::string(64, 'a')).name(), "");
  ::unsetenv("HOSTNAME");
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  EXPECT_EQ(local_device_record(std::string(64, 'a')).name(), host);
  if (kept) ::setenv("HOSTNAME", kept->c_str(), 1);
}

TEST_F(DaemonTest, RunsBelongToTheirCreator) {
  auto daemon = opened(dir_ / "s");
  ASSERT_TRUE(daemon);
  auto owner = CallerId::local_owner();
  auto local = daemon->list_devices()->front().id;
  auto run = daemon->create_run(owner, {local, local}, {{"k", "v"}}, std::nullopt);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->id.str().size(), 32u);
  EXPECT_EQ(run->id.str().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(run->phase, 2);
  EXPECT_EQ(run->device_ids.size(), 1u);
  EXPECT_TRUE(run->created_at);
  EXPECT_FALSE(run->completed_at);
  EXPECT_EQ(run->labels, (std::map<std::string, std::string>{{"k", "v"}}));

  auto zeros = kiv::resource::DeviceId::from_str(std::string(64, '0')).value();
  auto unknown = daemon->create_run(owner, {local, zeros}, {}, std::nullopt);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().to_string(), "unknown Device: " + std::string(64, '0'));
  EXPECT_EQ(map_control_error(unknown.error()).code, Code::invalid_argument);
  EXPECT_EQ(daemon->list_runs(owner)->size(), 1u) << "nothing was created";

  auto p1 = CallerId::paired_device("p1");
  EXPECT_EQ(daemon->get_run(p1, run->id.str()).error().to_string(), "unknown Run: " + run->id.str());
  EXPECT_TRUE(daemon->list_runs(p1)->empty());
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(daemon->create_run(owner, {}, {}, std::nullopt));
  auto runs = daemon->list_runs(owner).value();
  ASSERT_EQ(runs.size(), 6u);
  for (std::size_t i = 1; i < runs.size(); ++i) EXPECT_LT(runs[i - 1].id.str(), runs[i].id.str());

  auto stop = [&](const CallerId& caller, TerminalRunOutcome outcome) {
    return wait_for<ControlResult<kiv::runs::Run>>(
        [&](auto done) { daemon->stop_run(caller, run->id.str(), outcome, done); });
  };
  EXPECT_EQ(stop(p1, TerminalRunOutcome::Failed).error().kind(), ControlError::Kind::UnknownRun);
  auto failed = stop(owner, TerminalRunOutcome::Failed);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->phase, 4);
  ASSERT_TRUE(failed->completed_at);
  auto again = stop(owner, TerminalRunOutcome::Failed);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->completed_at, failed->completed_at);
  auto other = stop(owner, TerminalRunOutcome::Succeeded);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().to_string(), "invalid control-plane argument: Run already stopped with a different outcome");
}

// A Run's or a Runner's labels stay in memory as long as it does: their
// number and sizes are bounded, and labels past a bound create nothing.
TEST_F(DaemonTest, LabelsPastTheirBoundsAreRefused) {
  auto daemon = opened(dir_ / "s");
  ASSERT_TRUE(daemon);
  auto owner = CallerId::local_owner();
  auto labels = [](std::size_t count, std::size_t key_bytes, std::size_t value_bytes) {
    std::map<std::string, std::string> made;
    for (std::size_t i = 0; made.size() < count; ++i) {
      auto key = std::to_string(i);
      made[key + std::string(key_bytes - key.size(), 'k')] = std::string(value_bytes, 'v');
    }
    return made;
  };
  const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
      {labels(16, 64, 256), ""},
      {labels(1, 1, 0), ""},
      {labels(17, 8, 8), "a {} may have at most 16 labels (17 given)"},
      {labels(2, 65, 8), "a {} label's key may be at most 64 bytes (one of 65 given)"},
      {labels(1, 8, 257), "a {} label's value may be at most 256 bytes (one of 257 given)"},
      {labels(1, 8, 1900000), "a {} label's value may be at most 256 bytes (one of 1900000 given)"},
  };
  using Made = kiv::base::Result<std::map<std::string, std::string>, ControlError>;
  const std::pair<std::string, std::function<Made(const std::map<std::string, std::string>&)>> holders[] = {
      {"Run",
       [&](const auto& given) -> Made {
         auto run = daemon->create_run(owner, {}, given, std::nullopt);
         if (!run) return kiv::base::err(run.error());
         return run->labels;
       }},
      {"Runner",
       [&](const auto& given) -> Made {
         kiv::runners::CreateRunner request{std::nullopt, kiv::resource::RunnerClassId::from_str("kiv.core.local").value(),
                                            given, kiv::runners::RunnerLifecycle::UnlessShutdown, std::nullopt};
         auto runner = wait_for<ControlResult<kiv::runners::Runner>>(
             [&](auto done) { daemon->create_runner(owner, request, done); });
         if (!runner) return kiv::base::err(runner.error());
         return runner->labels;
       }},
  };
  for (const auto& [holder, make] : holders) {
    for (const auto& [given, refusal] : cases) {
      auto made = make(given);
      if (refusal.empty()) {
        ASSERT_TRUE(made) << holder << ": " << made.error().to_string();
        for (const auto& [key, value] : given) EXPECT_EQ(made->at(key), value) << holder;
        continue;
      }
      auto text = refusal;
      text.replace(text.find("{}"), 2, holder);
      ASSERT_FALSE(made) << text;
      EXPECT_EQ(made.error().to_string(), "invalid control-plane argument: " + text);
      EXPECT_EQ(map_control_error(made.error()).code, Code::invalid_argument);
    }
  }
  EXPECT_EQ(daemon->list_runs(owner)->size(), 2u) << "a refused Run was created";
  EXPECT_EQ(daemon->list_runners(owner)->size(), 2u) << "a refused Runner was created";
  wait_for<int>([&](auto done) { daemon->shutdown([done] { done(0); }); });
}

// Terminal Runs are kept by number and by age; running ones always.
TEST_F(DaemonTest, EndedRunsAreForgottenByNumberAndAge) {
  auto clock = std::make_shared<std::chrono::system_clock::time_point>(std::chrono::system_clock::now());
  RunRetention retention{3, std::chrono::hours(24), [clock] { return *clock; }};
  auto daemon = state(retention);
  ASSERT_TRUE(daemon);
  auto owner = CallerId::local_owner();
  auto ids = [&] {
    std::set<std::string> listed;
    auto runs = daemon->list_runs(owner);
    EXPECT_TRUE(runs);
    if (runs)
      for (const auto& run : *runs) listed.insert(run.id.str());
    return listed;
  };
  auto create = [&] { return daemon->create_run(owner, {}, {}, std::nullopt).value().id.str(); };
  auto stop = [&](const std::string& id) {
    return wait_for<ControlResult<kiv::runs::Run>>(
        [&](auto done) { daemon->stop_run(owner, id, TerminalRunOutcome::Succeeded, done); });
  };

  const auto running = create();
  std::vector<std::string> ended;
  for (int i = 0; i < 5; ++i) {
    ended.push_back(create());
    *clock += std::chrono::minutes(1);
    ASSERT_TRUE(stop(ended.back()));
  }
  EXPECT_EQ(ids(), (std::set<std::string>{running, ended[2], ended[3], ended[4]})) << "the newest 3 ended Runs";
  EXPECT_EQ(daemon->get_run(owner, ended[1]).error().to_string(), "unknown Run: " + ended[1]);

  *clock += std::chrono::hours(24) - std::chrono::seconds(30);  // ended[2] and ended[3] are now past the age
  EXPECT_EQ(ids(), (std::set<std::string>{running, ended[4]}));
  *clock += std::chrono::hours(240);
  EXPECT_EQ(ids(), (std::set<std::string>{running})) << "a running Run stays whatever its age";
  EXPECT_TRUE(daemon->get_run(owner, running));
}

// Each caller's ended Runs are kept apart: one caller's churn never erases
// another's outcomes.
TEST_F(DaemonTest, OneCallersEndedRunsNeverPushOutAnothers) {
  RunRetention retention;
  retention.kept_terminal = 3;
  auto daemon = state(retention);
  ASSERT_TRUE(daemon);
  auto ended = [&](const CallerId& caller) {
    auto id = daemon->create_run(caller, {}, {}, std::nullopt).value().id.str();
    EXPECT_TRUE(wait_for<ControlResult<kiv::runs::Run>>(
        [&](auto done) { daemon->stop_run(caller, id, TerminalRunOutcome::Succeeded, done); }));
    return id;
  };
  auto owner = CallerId::local_owner();
  auto device = CallerId::paired_device("p1");
  auto owners = ended(owner);
  std::vector<std::string> devices;
  for (int i = 0; i < 5; ++i) devices.push_back(ended(device));
  auto kept = daemon->get_run(owner, owners);
  ASSERT_TRUE(kept) << kept.error().to_string();
  EXPECT_EQ(kept->phase, 3);
  std::set<std::string> listed;
  auto runs = daemon->list_runs(device);
  ASSERT_TRUE(runs);
  for (const auto& run : *runs) listed.insert(run.id.str());
  EXPECT_EQ(listed, (std::set<std::string>{devices[2], devices[3], devices[4]})) << "the caller's newest 3";
}

// The daemon's running time leaves out a long gap between looks (the
// daemon was stopped): it counts as one step.
TEST(RunningClockTest, ALongGapBetweenLooksCountsAsOneStep) {
  using namespace std::chrono_literals;
  auto steady = std::make_shared<std::chrono::steady_clock::time_point>();
  RunningClock clock([steady] { return *steady; }, 1s);
  *steady += 250ms;
  EXPECT_EQ(clock.now(), 250ms);
  *steady += 900ms;
  EXPECT_EQ(clock.now(), 1150ms);
  *steady += 35s;
  EXPECT_EQ(clock.now(), 2150ms);
  EXPECT_EQ(clock.now(), 2150ms);
}

TEST_F(DaemonTest, DevicesAndClasses) {
  auto daemon = opened(dir_ / "s");
  ASSERT_TRUE(daemon);
  std::string foreign(64, '0');
  auto classes = daemon->list_runner_classes(foreign);
  ASSERT_FALSE(classes);
  EXPECT_EQ(classes.error().to_string(), "unknown Device: " + foreign);
  EXPECT_EQ(map_control_error(classes.error()).code, Code::invalid_argument);
  EXPECT_EQ(daemon->get_runner_class(foreign, "kiv.core.local").error().kind(), ControlError::Kind::UnknownDevice);
  auto builtin = daemon->list_runner_classes(std::nullopt);
  ASSERT_TRUE(builtin);
  ASSERT_EQ(builtin->size(), 1u);
  EXPECT_EQ(builtin->front().id.str(), "kiv.core.local");
  EXPECT_EQ(daemon->get_runner_class(std::nullopt, "nope").error().to_string(),
            "no RunnerProvider is registered for RunnerClass: nope");
  EXPECT_FALSE(daemon->get_device(std::string(64, '0'))->has_value());
}

// The Run of a command is leased: unread for its lease, it ends as failed;
// read, it stays. A caller holds a bounded number of running Runs.
TEST_F(DaemonTest, ALeasedRunEndsUnreadAndRunningRunsAreBounded) {
  RunRetention retention;
  retention.running_per_caller = 3;
  auto daemon = state(retention);
  ASSERT_TRUE(daemon);
  auto owner = CallerId::local_owner();
  auto leased = daemon->create_run(owner, {}, {}, std::chrono::seconds(1)).value().id.str();
  auto read = daemon->create_run(owner, {}, {}, std::chrono::seconds(1)).value().id.str();
  auto phase = [&](const std::string& id) { return daemon->get_run(owner, id).value().phase; };
  // `read` is read more often than its lease; `leased` is never read.
  auto leased_phase = [&] {
    std::lock_guard lock(daemon->runs_mutex());
    return daemon->runs().at(leased).run.phase();
  };
  EXPECT_TRUE(eventually([&] {
    EXPECT_EQ(phase(read), 2);
    return leased_phase() == v1::RUN_PHASE_FAILED;
  })) << "an unread leased Run still runs";
  EXPECT_TRUE(daemon->get_run(owner, leased)->completed_at);
  EXPECT_EQ(phase(read), 2);

  ASSERT_TRUE(daemon->create_run(owner, {}, {}, std::nullopt));
  auto plain = daemon->create_run(owner, {}, {}, std::nullopt);
  ASSERT_TRUE(plain);
  auto refused = daemon->create_run(owner, {}, {}, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "Run limit reached: a caller may have at most 3 running Runs; stop one first (kiv run stop)");
  EXPECT_EQ(map_control_error(refused.error()).code, Code::resource_exhausted);
  EXPECT_TRUE(daemon->create_run(CallerId::paired_device("p1"), {}, {}, std::nullopt)) << "a limit per caller";
  ASSERT_TRUE(wait_for<ControlResult<kiv::runs::Run>>([&](auto done) {
    daemon->stop_run(owner, plain->id.str(), TerminalRunOutcome::Succeeded, done);
  }));
  EXPECT_TRUE(daemon->create_run(owner, {}, {}, std::nullopt));
}

TEST(DaemonCompletionTest, EveryCompletionRunsOnceAndNeverInsideItsCall) {
  TempDir dir;
  boost::asio::io_context io;  // run only after the calls returned
  RunnerRuntime child = ExecutableRunnerRuntime{test_runner(), {}, std::nullopt, {}};
  auto daemon = Daemon::open_with_runner_providers_and_parent_endpoint(io, dir / "s", std::nullopt, child, {}).value();
  auto owner = CallerId::local_owner();
  std::map<std::string, int> calls;
  auto count = [&calls](const char* name) { return [&calls, name](auto) { ++calls[name]; }; };
  daemon->stop_run(owner, "nope", TerminalRunOutcome::Failed, count("stop_run"));
  kiv::runners::CreateRunner request{std::nullopt, kiv::resource::RunnerClassId::from_str("nope").value(), {},
                                     kiv::runners::RunnerLifecycle::Ephemeral, std::nullopt};
  daemon->create_runner(owner, request, count("create_runner"));
  daemon->delete_runner(owner, "nope", std::nullopt, false, count("delete_runner"));
  daemon->admit_routed_channel(owner, RunnerRoute{"  ", std::nullopt, std::nullopt}, "s", "m", count("admit"));
  daemon->shutdown([&calls] { ++calls["shutdown"]; });
  EXPECT_TRUE(calls.empty());
  io.run();
  EXPECT_EQ(calls, (std::map<std::string, int>{
                       {"admit", 1}, {"create_runner", 1}, {"delete_runner", 1}, {"shutdown", 1}, {"stop_run", 1}}));
  EXPECT_FALSE(daemon->has_live_runners());
}

}  // namespace
