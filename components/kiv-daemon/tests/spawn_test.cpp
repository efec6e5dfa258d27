// Spawning a Runner child: descriptor 3, the environment, the executable.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "kiv/base/json.hpp"
#include "providers/trusted_program.hpp"
#include "runner/spawn.hpp"
#include "test_support.hpp"

namespace {

using namespace kiv::daemon;
using kiv::base::UniqueFd;
using kiv::daemon::testing::TempDir;

// The first line of a report: what the child saw at start.
kiv::base::Json start_report(const std::filesystem::path& report) {
  auto text = kiv::daemon::testing::read_file(report);
  auto parsed = kiv::base::parse_json_strict(text.substr(0, text.find('\n')));
  EXPECT_TRUE(parsed);
  return parsed ? parsed.value() : kiv::base::Json();
}

// Spawns the test child (mode exit) on `child_end` and returns its report;
// by path, or from its opened file.
kiv::base::Json spawn_and_report(UniqueFd child_end, const TempDir& dir, bool from_file = false) {
  ExecutableRunnerRuntime runtime{kiv::daemon::testing::test_runner(), {}, std::nullopt,
                                  {{"KIV_TEST_RUNNER_MODE", "exit"}, {"KIV_TEST_RUNNER_REPORT", (dir / "rep").string()}}};
  auto environment = child_environment(own_environment(), runtime.environment, std::nullopt);
  kiv::base::Result<pid_t, std::string> pid = 0;
  if (from_file) {
    auto program = open_checked_program(runtime.executable, runtime.executable.native(), {});
    EXPECT_TRUE(program) << (program ? "" : program.error());
    if (!program) return {};
    pid = spawn_child_from(program.value(), runtime, environment, std::move(child_end));
  } else {
    pid = spawn_child(runtime, environment, std::move(child_end));
  }
  EXPECT_TRUE(pid) << (pid ? "" : pid.error());
  if (!pid) return {};
  int status = 0;
  ::waitpid(pid.value(), &status, 0);
  return start_report(dir / "rep");
}

// Descriptors 0 to 2 on what they should be, 3 on a socket, nothing else.
void expect_only_the_runner_descriptors(const kiv::base::Json& report) {
  const auto& fds = report["fds"];
  ASSERT_EQ(fds.size(), 4u) << fds.dump();
  EXPECT_EQ(fds["0"], "/dev/null");
  EXPECT_EQ(fds["1"], "/dev/null");
  char own[4096] = {};
  ssize_t n = ::readlink("/proc/self/fd/2", own, sizeof own - 1);
  EXPECT_EQ(fds["2"], std::string(own, n > 0 ? static_cast<std::size_t>(n) : 0));
  EXPECT_TRUE(fds["3"].get<std::string>().starts_with("socket:")) << fds.dump();
  EXPECT_TRUE(report["stdin_eof"].get<bool>());
}

TEST(SpawnTest, TheChildEndOnThreeIsStillDuplicatedOntoThree) {
  TempDir dir;
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  UniqueFd ours(pair[0]);
  // Put the child's end on 3, keeping whatever 3 was aside.
  UniqueFd saved(::fcntl(3, F_DUPFD_CLOEXEC, 10));
  ASSERT_EQ(::dup3(pair[1], 3, O_CLOEXEC), 3);
  ::close(pair[1]);
  auto report = spawn_and_report(UniqueFd(3), dir);
  if (saved) ::dup3(saved.get(), 3, O_CLOEXEC);
  expect_only_the_runner_descriptors(report);
}

TEST(SpawnTest, AHighChildEndLandsOnThreeAndNothingElseOfTheDaemonFollows) {
  for (bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "from the opened file" : "by path");
    TempDir dir;
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd ours(pair[0]);
    UniqueFd high(::fcntl(pair[1], F_DUPFD_CLOEXEC, 200));
    ::close(pair[1]);
    // A descriptor the daemon forgot to mark close-on-exec stays behind too.
    UniqueFd leaked(::open("/dev/null", O_RDONLY));
    ASSERT_GE(high.get(), 200);
    // The program's own descriptor does not follow an executable file either.
    expect_only_the_runner_descriptors(spawn_and_report(std::move(high), dir, from_file));
  }
}

// A script run through a script: the interpreter that is no script is
// executed from its file, and each script reads itself through its own
// descriptor, kept; the arguments are the kernel's.
TEST(SpawnTest, AScriptChainRunsFromItsCheckedFilesWithTheKernelsArguments) {
  TempDir dir;
  auto out = dir / "out";
  auto write_script = [&](const std::string& name, const std::string& text) {
    kiv::daemon::testing::write_file(dir / name, text);
    ::chmod((dir / name).c_str(), 0755);
    return dir / name;
  };
  write_script("interp", "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > " + out.string() +
                             "\nhead -1 /dev/fd/4 >> " + out.string() +
                             "\nfor n in 3 4 5 6 7 8 9; do [ -e /proc/$$/fd/$n ] && echo $n; done >> " + out.string() + "\n");
  auto program = write_script("runner", "#!" + (dir / "interp").string() + " -x\n");
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  UniqueFd ours(pair[0]);
  ExecutableRunnerRuntime runtime{"runner-name", {"a b", "c"}, std::nullopt, {}};
  auto checked = open_checked_program(program, runtime.executable.native(), {});
  ASSERT_TRUE(checked) << checked.error();
  auto pid = spawn_child_from(checked.value(), runtime, own_environment(), UniqueFd(pair[1]));
  ASSERT_TRUE(pid) << pid.error();
  int status = 0;
  ::waitpid(pid.value(), &status, 0);
  EXPECT_EQ(kiv::daemon::testing::read_file(out), "/dev/fd/5\n-x\n/dev/fd/4\na b\nc\n#!" + (dir / "interp").string() +
                                                      " -x\n3\n4\n5\n");
}

TEST(SpawnTest, EnvironmentOrder) {
  std::vector<std::string> inherited = {"PATH=/bin", "KIV_CONTEXT=x", "HOME=/h", "KIV_RUNNER_IPC_FD=9"};
  std::map<std::string, std::string> manifest = {{"KIV_CONTEXT", "m"}, {"KIV_RUNNER_IPC_FD", "7"}, {"NEW", "n"}, {"HOME", "/m"}};
  EXPECT_EQ(child_environment(inherited, manifest, std::nullopt),
            (std::vector<std::string>{"PATH=/bin", "HOME=/m", "KIV_RUNNER_IPC_FD=3", "NEW=n"}));
  EXPECT_EQ(child_environment(inherited, {}, std::string("{\"daemon_endpoint\":\"e\"}")),
            (std::vector<std::string>{"PATH=/bin", "HOME=/h", "KIV_RUNNER_IPC_FD=3", "KIV_CONTEXT={\"daemon_endpoint\":\"e\"}"}));
}

TEST(SpawnTest, ABareNameIsLookedUpOnAbsolutePathEntriesOnly) {
  TempDir dir;
  std::filesystem::create_directories(dir / "bin");
  auto program = dir / "bin" / "prog";
  kiv::daemon::testing::write_file(program, "#!/bin/sh\n");
  ::chmod(program.c_str(), 0755);
  kiv::daemon::testing::write_file(dir / "bin" / "plain", "");
  std::string path = ":relative:" + (dir / "missing").string() + ":" + (dir / "bin").string();
  EXPECT_EQ(find_executable("prog", path), program);
  EXPECT_EQ(find_executable("plain", path), std::nullopt);  // not executable
  EXPECT_EQ(find_executable("prog", std::nullopt), std::nullopt);
  EXPECT_EQ(find_executable("./prog", path), std::filesystem::path("./prog"));
  // A program in the working directory is not found through an empty or relative entry.
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir / "bin");
  EXPECT_EQ(find_executable("prog", std::string("::.:bin")), std::nullopt);
  std::filesystem::current_path(cwd);
}

TEST(SpawnTest, AMissingExecutableFailsWithTheSystemsText) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  UniqueFd ours(pair[0]);
  ExecutableRunnerRuntime runtime{"/nonexistent/runner", {}, std::nullopt, {}};
  auto pid = spawn_child(runtime, own_environment(), UniqueFd(pair[1]));
  ASSERT_FALSE(pid);
  EXPECT_EQ(pid.error(), "No such file or directory (os error 2)");
  runtime.executable = "no-such-runner-anywhere";
  pid = spawn_child(runtime, own_environment(), UniqueFd(::fcntl(ours.get(), F_DUPFD_CLOEXEC, 0)));
  ASSERT_FALSE(pid);
  EXPECT_EQ(pid.error(), "No such file or directory (os error 2)");
}

}  // namespace
