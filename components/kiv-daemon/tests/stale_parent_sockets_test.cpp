#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv/base/unique_fd.hpp"
#include "kiv/daemon/stale_parent_sockets.hpp"
#include "test_support.hpp"

namespace kiv::daemon {
namespace {

using kiv::daemon::testing::names_in;
using kiv::daemon::testing::TempDir;
using kiv::daemon::testing::write_file;

// A socket file bound at `path`; listening while the descriptor is kept.
kiv::base::UniqueFd bound_socket(const std::filesystem::path& path) {
  kiv::base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  EXPECT_EQ(::listen(fd.get(), 4), 0);
  return fd;
}

// The pid of a process that has ended and been reaped.
pid_t ended_pid() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(StaleParentSockets, OnlyTheSocketsOfEndedDaemonsThatNobodyServesGo) {
  TempDir dir;
  const std::string dead = std::to_string(ended_pid());
  auto name = [](const std::string& pid) { return "kiv-parent-" + pid + "-9f0c3b7e1d2a6c55.sock"; };
  bound_socket(dir / name(dead));                                            // its daemon was killed
  auto served = bound_socket(dir / ("kiv-parent-" + dead + "-1.sock"));    // someone still accepts
  bound_socket(dir / name(std::to_string(::getppid())));                     // its process lives
  bound_socket(dir / name(std::to_string(::getpid())));                      // our own
  bound_socket(dir / ("kiv-parent-" + dead + "-XYZ.sock"));                // not a name of ours
  bound_socket(dir / "other.sock");
  write_file(dir / ("kiv-parent-" + dead + "-2.sock"), "");                  // no socket
  auto removed = remove_stale_parent_sockets(dir.path());
  EXPECT_EQ(removed, std::vector<std::filesystem::path>{dir / name(dead)});
  auto left = names_in(dir.path());
  EXPECT_EQ(left.size(), 6u);
  EXPECT_EQ(std::count(left.begin(), left.end(), name(dead)), 0);
  EXPECT_TRUE(remove_stale_parent_sockets(dir / "missing").empty());
}

}  // namespace
}  // namespace kiv::daemon
