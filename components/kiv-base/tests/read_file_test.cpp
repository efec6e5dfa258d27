#include <cerrno>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kiv/base/read_file.hpp"
#include "kiv/base/unique_fd.hpp"
#include "scratch_dir.hpp"

namespace kiv::base {
namespace {

TEST(ReadWholeFile, GivesTheBytesOrTheSystemError) {
  testing::ScratchDir dir;
  std::string big(200'000, 'x');
  big[100'000] = '\0';
  std::ofstream(dir / "big", std::ios::binary) << big;
  EXPECT_EQ(read_whole_file(dir / "big").value(), big);
  std::ofstream(dir / "empty");
  EXPECT_EQ(read_whole_file(dir / "empty").value(), "");
  EXPECT_EQ(read_whole_file(dir / "missing").error().system_error, ENOENT);
  EXPECT_EQ(read_whole_file(dir.path()).error().system_error, EISDIR);
}

// A FIFO with no writer would hold a blocking open for good; a device
// would give bytes without end; a socket cannot be opened at all.
TEST(ReadWholeFile, RefusesWhatIsNotARegularFile) {
  testing::ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  UniqueFd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(listening);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (dir / "socket").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  for (const std::filesystem::path& path : {dir / "fifo", dir / "socket", std::filesystem::path("/dev/zero")}) {
    auto read = read_whole_file(path);
    ASSERT_FALSE(read.ok()) << path;
    EXPECT_EQ(read.error().kind, ReadFileError::Kind::NotRegularFile) << path;
    EXPECT_EQ(read.error().to_string(), "it is not a regular file");
  }
}

// A terminal in its place is refused without becoming the controlling
// terminal of a session leader that has none (a daemon, say), whose
// process group it would then stop and interrupt.
TEST(ReadWholeFile, ATerminalInItsPlaceIsNotTakenAsTheControllingTerminal) {
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master) GTEST_SKIP() << "no pseudo-terminals here";
  ASSERT_EQ(::grantpt(master.get()), 0);
  ASSERT_EQ(::unlockpt(master.get()), 0);
  const std::string terminal = ::ptsname(master.get());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setsid() < 0) ::_exit(10);
    auto read = read_whole_file(terminal);
    if (read.ok() || read.error().kind != ReadFileError::Kind::NotRegularFile) ::_exit(11);
    // With no controlling terminal, /dev/tty cannot be opened.
    const int controlling = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ::_exit(controlling < 0 ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no session; 11: not refused; 12: it became the controlling terminal";
}

}  // namespace
}  // namespace kiv::base
