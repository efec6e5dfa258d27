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

// What starts a program: the file executed (by its inode), the scripts
// kept for it and the leading arguments, or why it is refused.
std::string start_of(const fs::path& program, const InterpreterLookup& lookup = {}) {
  auto checked = open_checked_program(program, "zero", lookup);
  if (!checked) return checked.error();
  struct stat info {};
  ::fstat(checked->executable.get(), &info);
  std::string text = "ino " + std::to_string(info.st_ino) + ", " + std::to_string(checked->scripts.size()) + " scripts:";
  for (const auto& argument : checked->leading) text += " [" + argument + "]";
  if (checked->launcher) text += ", launcher " + *checked->launcher;
  return text;
}

std::string ino(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return "ino " + std::to_string(info.st_ino);
}

// A script's interpreter is held to the program's rule and is what runs,
// with the arguments the kernel would give it; env is followed, not run.
TEST_F(TrustedProgramTest, AScriptsInterpreterIsCheckedAndStartedFromItsFile) {
  auto script = [&](const std::string& name, const std::string& text) {
    kiv::daemon::testing::write_file(dir_ / "bin" / name, text);
    ::chmod((dir_ / "bin" / name).c_str(), 0755);
    return dir_ / "bin" / name;
  };
  fs::create_directories(dir_ / "team");
  ::chmod((dir_ / "team").c_str(), 0777);
  fs::copy_file("/bin/sh", dir_ / "team" / "sh");
  fs::copy_file("/bin/sh", dir_ / "bin" / "sh");
  const std::string sh = ino("/bin/sh");
  const std::string own_sh = ino(dir_ / "bin" / "sh");
  const std::string team = (dir_ / "team").string();
  const std::string bin = (dir_ / "bin").string();
  script("nested", "#!" + bin + "/plain -n\n");
  script("plain", "#!/bin/sh\n");
  script("deep1", "#!" + bin + "/nested\n");
  script("deep2", "#!" + bin + "/deep1\n");
  script("deep3", "#!" + bin + "/deep2\n");
  struct Row {
    std::string line;  // the first line of the program
    std::string start;
    std::string path = "";  // the lookup's PATH
  };
  const Row rows[] = {
      {"#!/bin/sh", sh + ", 1 scripts: [/bin/sh] [/dev/fd/4]"},
      {"#! \t/bin/sh  -e -u \t\n", sh + ", 1 scripts: [/bin/sh] [-e -u] [/dev/fd/4]"},
      {"#!" + bin + "/plain x", sh + ", 2 scripts: [/bin/sh] [/dev/fd/5] [x] [/dev/fd/4]"},
      {"#!" + bin + "/nested", sh + ", 3 scripts: [/bin/sh] [/dev/fd/6] [-n] [/dev/fd/5] [/dev/fd/4]"},
      {"#!sh", own_sh + ", 1 scripts: [sh] [/dev/fd/4]"},  // from the working folder: bin
      {"#!/usr/bin/env sh", own_sh + ", 1 scripts: [sh] [/dev/fd/4]", bin + ":/bin"},
      {"#!/bin/env sh", sh + ", 1 scripts: [sh] [/dev/fd/4]", "relative:/bin"},
      {"#!" + team + "/sh", "names the interpreter " + team + "/sh, which is in the folder " + team + ", which " +
                                loose(dir_ / "team", "0777")},
      {"#!/usr/bin/env sh", "names the interpreter sh through /usr/bin/env, found on its PATH as " + team +
                                "/sh, which is in the folder " + team + ", which " + loose(dir_ / "team", "0777"),
       team + ":/bin"},
      {"#!/usr/bin/env no-such-interpreter", "names the interpreter no-such-interpreter through /usr/bin/env, which is "
                                             "not found on its PATH"},
      {"#!/usr/bin/env -S sh -e", "runs /usr/bin/env with \"-S sh -e\", which is not one command name; write the "
                                  "interpreter's path in its #! line"},
      {"#!/usr/bin/env", "runs /usr/bin/env without a command name"},
      {"#!" + bin + "/missing", "names the interpreter " + bin + "/missing, which does not exist"},
      {"#!" + bin + "/deep3", "names the interpreter " + bin + "/deep3, which names the interpreter " + bin +
                                  "/deep2, which names the interpreter " + bin + "/deep1, which names the interpreter " +
                                  bin + "/nested, which is a script too; at most 4 scripts run one through another"},
      {"#!   \n", "names no interpreter in its #! line"},
      {"#!/" + std::string(300, 'a'), "has a #! line whose interpreter is cut off at 256 bytes"},
      {"#!/bin/sh " + std::string(300, 'a'), sh + ", 1 scripts: [/bin/sh] [" + std::string(245, 'a') + "] [/dev/fd/4]"},
  };
  for (const auto& row : rows) {
    auto program = script("program", row.line + "\n");
    InterpreterLookup lookup{row.path.empty() ? std::nullopt : std::optional<std::string_view>(row.path), dir_ / "bin"};
    EXPECT_EQ(start_of(program, lookup), row.start) << row.line;
  }
  EXPECT_EQ(start_of("/bin/true"), ino("/bin/true") + ", 0 scripts: [zero]");
}

// env is known by its file however its path is spelled, and followed; any
// other launcher, and env or another launcher as the program itself, is
// named, for the environment's check of PATH to name it.
TEST_F(TrustedProgramTest, EnvIsKnownByItsFileAndOtherLaunchersAreNamed) {
  fs::create_directories(dir_ / "team");
  ::chmod((dir_ / "team").c_str(), 0777);
  fs::copy_file("/bin/sh", dir_ / "team" / "sh");
  fs::copy_file("/bin/sh", dir_ / "bin" / "sh");
  fs::create_symlink("/usr/bin/env", dir_ / "bin" / "env-link");
  fs::copy_file("/usr/bin/env", dir_ / "bin" / "env-copy");
  fs::copy_file("/usr/bin/nice", dir_ / "bin" / "nice-copy");
  const std::string bin = (dir_ / "bin").string();
  const std::string team = (dir_ / "team").string();
  const std::string closed = bin + ":/bin";
  const std::string open = team + ":/bin";
  const std::string own_sh = ino(dir_ / "bin" / "sh") + ", 1 scripts: [sh] [/dev/fd/4]";
  struct Row {
    std::string line;
    std::string start;
    std::string path;
  };
  const Row rows[] = {
      {"#!//usr/bin/env sh", own_sh, closed},
      {"#!/usr/bin/../bin/env sh", own_sh, closed},
      {"#!" + bin + "/env-link sh", own_sh, closed},
      {"#!" + bin + "/env-copy sh", own_sh, closed},
      {"#!//usr/bin/env sh", "names the interpreter sh through //usr/bin/env, found on its PATH as " + team +
                                 "/sh, which is in the folder " + team + ", which " + loose(dir_ / "team", "0777"),
       open},
      {"#!/usr/bin/nice sh", ino("/usr/bin/nice") + ", 1 scripts: [/usr/bin/nice] [sh] [/dev/fd/4], launcher nice",
       closed},
      {"#!" + bin + "/nice-copy sh",
       ino(dir_ / "bin" / "nice-copy") + ", 1 scripts: [" + bin + "/nice-copy] [sh] [/dev/fd/4], launcher nice", open},
      {"#!/usr/bin/timeout 9", ino("/usr/bin/timeout") + ", 1 scripts: [/usr/bin/timeout] [9] [/dev/fd/4], launcher timeout",
       team + "/missing"},
      {"#!/bin/sh", ino("/bin/sh") + ", 1 scripts: [/bin/sh] [/dev/fd/4]", open},
  };
  for (const auto& row : rows) {
    kiv::daemon::testing::write_file(dir_ / "bin" / "program", row.line + "\n");
    ::chmod((dir_ / "bin" / "program").c_str(), 0755);
    InterpreterLookup lookup{std::optional<std::string_view>(row.path), dir_ / "bin"};
    EXPECT_EQ(start_of(dir_ / "bin" / "program", lookup), row.start) << row.line << " on " << row.path;
  }
  for (const char* launcher : {"/usr/bin/env", "/usr/bin/stdbuf"}) {
    InterpreterLookup lookup{std::optional<std::string_view>(open), dir_ / "bin"};
    EXPECT_EQ(start_of(launcher, lookup),
              ino(launcher) + ", 0 scripts: [zero], launcher " + fs::path(launcher).filename().string());
  }
}

}  // namespace
