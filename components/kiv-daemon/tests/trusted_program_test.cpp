// A Runner provider's program, opened only when nobody but its owner (the
// daemon's user or root) can have chosen it: the file, each folder on its
// way and each link it goes through.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kiv/base/trusted_files.hpp"
#include "providers/trusted_program.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kiv::daemon;
using kiv::daemon::testing::TempDir;

std::string outcome(const fs::path& program) {
  auto opened = open_trusted_program(program);
  return opened ? std::string("opened") : opened.error();
}

class TrustedProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "bin");
    program_ = dir_ / "bin" / "runner";
    kiv::daemon::testing::write_file(program_, "#!/bin/sh\n");
    ::chmod(program_.c_str(), 0755);
  }
  static std::string loose(const fs::path& path, const char* mode) {
    return "is writable by group and others (mode " + std::string(mode) + "); run chmod go-w " + path.string();
  }
  static std::string foreign(uid_t uid) {
    if (::geteuid() == 0) return "belongs to user " + kiv::base::user_text(uid) + ", not to root, the user kiv runs as";
    return "belongs to user " + kiv::base::user_text(uid) + ", neither to " + kiv::base::user_text(::geteuid()) +
           ", the user kiv runs as, nor to root";
  }

  TempDir dir_;
  fs::path program_;
};

TEST_F(TrustedProgramTest, WhatOthersCannotChangeOpensWhatTheyCanIsNamed) {
  fs::create_directories(dir_ / "team");
  fs::create_directories(dir_ / "shared");
  ::chmod((dir_ / "team").c_str(), 0777);
  ::chmod((dir_ / "shared").c_str(), 01777);
  kiv::daemon::testing::write_file(dir_ / "team" / "runner", "#!/bin/sh\n");
  kiv::daemon::testing::write_file(dir_ / "shared" / "runner", "#!/bin/sh\n");
  kiv::daemon::testing::write_file(dir_ / "bin" / "open", "#!/bin/sh\n");
  ::chmod((dir_ / "bin" / "open").c_str(), 0777);
  fs::create_symlink(program_, dir_ / "link");
  fs::create_symlink("../bin/runner", dir_ / "team" / "relative");
  fs::create_symlink(dir_ / "loop-b", dir_ / "loop-a");
  fs::create_symlink(dir_ / "loop-a", dir_ / "loop-b");
  struct Row {
    fs::path program;
    std::string outcome;
  };
  const Row rows[] = {
      {program_, "opened"},
      {dir_ / "link", "opened"},
      {"/bin/true", "opened"},  // through the system's own link /bin -> usr/bin
      {dir_ / "bin" / ".." / "bin" / "runner", "opened"},
      {dir_ / "shared" / "runner", "opened"},  // sticky: others cannot replace what is ours
      {dir_ / "bin" / "missing", "does not exist"},
      {dir_ / "missing" / "runner", "does not exist"},
      {dir_ / "bin", "is not a regular file"},
      {dir_ / "bin" / "open", loose(dir_ / "bin" / "open", "0777")},
      {dir_ / "team" / "runner", "is in the folder " + (dir_ / "team").string() + ", which " + loose(dir_ / "team", "0777")},
      {dir_ / "team" / "relative",
       "is in the folder " + (dir_ / "team").string() + ", which " + loose(dir_ / "team", "0777")},
      {dir_ / "loop-a", "is reached through too many symbolic links"},
  };
  for (const auto& row : rows) EXPECT_EQ(outcome(row.program), row.outcome) << row.program;
}

TEST_F(TrustedProgramTest, AnotherUsersFileFolderOrLinkIsRefused) {
  auto other = kiv::daemon::testing::other_user();
  if (!other) GTEST_SKIP() << "needs root to give files to another user";
  fs::create_directories(dir_ / "theirs");
  kiv::daemon::testing::write_file(dir_ / "theirs" / "runner", "#!/bin/sh\n");
  ASSERT_EQ(::chown((dir_ / "theirs").c_str(), *other, *other), 0);
  kiv::daemon::testing::write_file(dir_ / "bin" / "given", "#!/bin/sh\n");
  ASSERT_EQ(::chown((dir_ / "bin" / "given").c_str(), *other, *other), 0);
  // Their link to a program of root's, in a folder of ours.
  fs::create_symlink("/bin/true", dir_ / "bin" / "their-link");
  ASSERT_EQ(::lchown((dir_ / "bin" / "their-link").c_str(), *other, *other), 0);

  EXPECT_EQ(outcome(dir_ / "bin" / "given"), foreign(*other));
  EXPECT_EQ(outcome(dir_ / "theirs" / "runner"),
            "is in the folder " + (dir_ / "theirs").string() + ", which " + foreign(*other));
  EXPECT_EQ(outcome(dir_ / "bin" / "their-link"),
            "is reached through the symbolic link " + (dir_ / "bin" / "their-link").string() + ", which " +
                foreign(*other));
}

}  // namespace
