#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "kiv/base/lock_file.hpp"
#include "scratch_dir.hpp"
#include "terminal_in_place.hpp"

namespace kiv::base {
namespace {

using testing::ScratchDir;
namespace fs = std::filesystem;

// A child forked before the parent takes any lock, so that it holds no copy
// of the parent's lock descriptor. Once told to, it makes one attempt and
// reports 'y' (locked), 'n' (refused as held by another owner) or 'e'.
class LockChild {
 public:
  LockChild(const fs::path& path, bool wait) {
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(to_child[1]);
      ::close(from_child[0]);
      char go = 0;
      if (::read(to_child[0], &go, 1) != 1) _exit(1);
      auto lock = wait ? LockFile::acquire(path) : LockFile::try_acquire(path);
      char answer = 'e';
      if (lock.ok()) answer = 'y';
      else if (lock.error() == "lock file " + path.string() + " is held by another owner") answer = 'n';
      _exit(::write(from_child[1], &answer, 1) == 1 ? 0 : 1);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    command_ = to_child[1];
    answer_ = from_child[0];
  }
  ~LockChild() {
    ::close(command_);
    ::close(answer_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  void start() { ASSERT_EQ(::write(command_, "g", 1), 1); }
  bool answered() {
    pollfd ready{answer_, POLLIN, 0};
    return ::poll(&ready, 1, 0) == 1;
  }
  char answer() {
    char byte = 0;
    return ::read(answer_, &byte, 1) == 1 ? byte : '?';
  }

 private:
  pid_t pid_ = -1;
  int command_ = -1;
  int answer_ = -1;
};

TEST(LockFile, ExcludesAnotherProcessUntilReleased) {
  ScratchDir dir;
  fs::path path = dir / "daemon.lock";
  LockChild refused(path, false);
  LockChild admitted(path, false);
  auto held = LockFile::try_acquire(path);
  ASSERT_TRUE(held.ok()) << held.error();
  struct stat info{};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  refused.start();
  EXPECT_EQ(refused.answer(), 'n');
  held->release();
  EXPECT_TRUE(fs::exists(path));
  admitted.start();
  EXPECT_EQ(admitted.answer(), 'y');
}

TEST(LockFile, AcquireWaitsForTheOwner) {
  ScratchDir dir;
  fs::path path = dir / "wait.lock";
  LockChild waiter(path, true);
  auto held = LockFile::acquire(path);
  ASSERT_TRUE(held.ok());
  waiter.start();
  EXPECT_FALSE(waiter.answered()) << "the child got the lock while it was held";
  held->release();
  EXPECT_EQ(waiter.answer(), 'y');
}

TEST(LockFile, TwoOwnersInOneProcessExcludeEachOther) {
  ScratchDir dir;
  auto first = LockFile::try_acquire(dir / "l");
  ASSERT_TRUE(first.ok());
  EXPECT_FALSE(LockFile::try_acquire(dir / "l").ok());
  { LockFile moved = std::move(first).value(); }
  EXPECT_TRUE(LockFile::try_acquire(dir / "l").ok());
}

TEST(LockFile, RefusesSymbolicLinksAndFolders) {
  ScratchDir dir;
  fs::path target = dir / "elsewhere";
  fs::create_symlink(target, dir / "link.lock");
  auto through_link = LockFile::try_acquire(dir / "link.lock");
  ASSERT_FALSE(through_link.ok());
  EXPECT_NE(through_link.error().find("symbolic link"), std::string::npos) << through_link.error();
  EXPECT_FALSE(fs::exists(target));

  fs::create_directory(dir / "folder.lock");
  EXPECT_FALSE(LockFile::try_acquire(dir / "folder.lock").ok());
  EXPECT_FALSE(LockFile::acquire(dir / "missing" / "x.lock").ok());
}

// A terminal where the lock file should be is refused, and a session leader
// with no terminal (a daemon) does not take it as its controlling terminal,
// through which it could be stopped and interrupted.
TEST(LockFile, ATerminalInItsPlaceIsRefusedAndNotTakenAsTheControllingTerminal) {
  ScratchDir dir;
  kiv::testing::TerminalInPlace terminal;
  if (!terminal.plant_at(dir / "tty.lock")) GTEST_SKIP() << "no terminal can be made here";
  for (bool wait : {false, true}) {
    EXPECT_EQ(kiv::testing::in_a_session_without_terminal([&]() -> std::string {
                auto lock = wait ? LockFile::acquire(dir / "tty.lock") : LockFile::try_acquire(dir / "tty.lock");
                if (lock.ok()) return "locked";
                return lock.error() == "lock file " + (dir / "tty.lock").string() + " is not a regular file" ? ""
                                                                                                    : lock.error();
              }),
              "")
        << "wait " << wait;
  }
}

}  // namespace
}  // namespace kiv::base
