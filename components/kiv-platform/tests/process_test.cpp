#include "kiv/platform/process.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace kiv::platform {
namespace {

TEST(Process, LivenessFollowsTheKernel) {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);  // reaped: the id is free again
  struct Case {
    ProcessId pid;
    bool running;
  };
  for (auto c : {Case{::getpid(), true}, Case{1, true /* exists even if we may not signal it */}, Case{0, false},
                 Case{-1, false}, Case{ProcessId{1} << 40, false}, Case{child, false}}) {
    EXPECT_EQ(process_is_running(c.pid), c.running) << c.pid;
  }
}

TEST(Process, ExecutablePathAndCommandName) {
  EXPECT_EQ(process_executable_path(::getpid()), std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(process_command_name(::getpid()), "kiv_platform_te");  // the kernel keeps 15 characters
  EXPECT_EQ(process_executable_path(0), std::nullopt);
  EXPECT_EQ(process_command_name(-3), std::nullopt);
}

}  // namespace
}  // namespace kiv::platform
