#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv/base/atomic_file.hpp"
#include "kiv/base/unique_fd.hpp"
#include "scratch_dir.hpp"

namespace kiv::base {
namespace {

using testing::ScratchDir;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

mode_t mode_of(const fs::path& path) {
  struct stat info{};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceFileAtomically, CreatesThenReplacesWithMode0600AndNoLeftovers) {
  ScratchDir dir;
  fs::path target = dir / "profile.json";
  ASSERT_TRUE(replace_file_atomically(target, "first").ok());
  EXPECT_EQ(read_file(target), "first");
  EXPECT_EQ(mode_of(target), 0600u);

  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  std::string big(1 << 20, 'x');
  ASSERT_TRUE(replace_file_atomically(target, big).ok());
  EXPECT_EQ(read_file(target), big);
  EXPECT_EQ(mode_of(target), 0600u);
  ASSERT_TRUE(replace_file_atomically(target, "").ok());
  EXPECT_EQ(read_file(target), "");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"profile.json"});
}

TEST(ReplaceFileAtomically, AppliesTheRequestedModeWhateverTheUmask) {
  ScratchDir dir;
  mode_t old_umask = ::umask(077);
  auto written = replace_file_atomically(dir / "shared.txt", "x", 0644, false);
  ::umask(old_umask);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(mode_of(dir / "shared.txt"), 0644u);
}

TEST(ReplaceFileAtomically, MissingFolderFailsCleanly) {
  ScratchDir dir;
  auto written = replace_file_atomically(dir / "missing" / "file", "x");
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().find("No such file or directory"), std::string::npos) << written.error();
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(ReplaceFileAtomically, FolderAtTargetFailsAndRemovesTheTemporaryFile) {
  ScratchDir dir;
  fs::create_directory(dir / "taken");
  fs::path inside = dir / "taken" / "keep";
  std::ofstream(inside) << "kept";
  auto written = replace_file_atomically(dir / "taken", "x");
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().find("failed to rename"), std::string::npos) << written.error();
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"taken"});
  EXPECT_EQ(read_file(inside), "kept");
}

TEST(ReplaceFileAtomically, SymbolicLinkAtTargetIsReplacedNotFollowed) {
  ScratchDir dir;
  fs::path victim = dir / "victim";
  std::ofstream(victim) << "untouched";
  fs::create_symlink(victim, dir / "link");
  ASSERT_TRUE(replace_file_atomically(dir / "link", "new").ok());
  EXPECT_FALSE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(read_file(dir / "link"), "new");
  EXPECT_EQ(read_file(victim), "untouched");
}

TEST(ReplaceFileAtomically, UnwritableFolderFailsWithoutLeftovers) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  ScratchDir dir;
  fs::create_directory(dir / "locked");
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  auto written = replace_file_atomically(dir / "locked" / "f", "x");
  fs::permissions(dir / "locked", fs::perms::owner_all);
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().find("Permission denied"), std::string::npos) << written.error();
  EXPECT_TRUE(names_in(dir / "locked").empty());
}

TEST(ReplaceFileAtomically, FailedWriteRemovesTheTemporaryFileAndKeepsTheTarget) {
  ScratchDir dir;
  fs::path target = dir / "state";
  std::ofstream(target) << "old";
  // A file size limit makes the write fail half-way; done in a child so the
  // limit does not outlive the case.
  pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto written = replace_file_atomically(target, std::string(4096, 'n'));
    _exit(!written.ok() && written.error().find("failed to write") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state"});
}

TEST(ReplaceFileAtomically, PathWithoutFileNameIsRefused) {
  ScratchDir dir;
  EXPECT_FALSE(replace_file_atomically(dir.path() / "", "x").ok());
}

// The form that reports its failing step.

int failing_flush(int) { return EIO; }

TEST(ReplaceFileAtomicallyWithOptions, UsesTheGivenTemporaryNameAndLeavesNothingBehind) {
  ScratchDir dir;
  AtomicWriteOptions options;
  options.temporary = dir / "store.tmp-1";
  options.mode = 0640;
  auto written = replace_file_atomically(dir / "store.json", "{}\n", options);
  ASSERT_TRUE(written.ok()) << written.error().message;
  EXPECT_EQ(read_file(dir / "store.json"), "{}\n");
  EXPECT_EQ(mode_of(dir / "store.json"), 0640u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"store.json"});
}

TEST(ReplaceFileAtomicallyWithOptions, ReportsEachFailingStepWithItsSystemError) {
  ScratchDir dir;
  std::ofstream(dir / "taken.tmp") << "someone else's";
  fs::create_directory(dir / "folder");

  struct Case {
    std::string name;
    fs::path target;
    fs::path temporary;
    AtomicWriteStep step;
    int os_error;
  };
  const std::vector<Case> cases = {
      {"missing folder", dir / "missing" / "f", {}, AtomicWriteStep::Create, ENOENT},
      {"taken temporary name", dir / "t", dir / "taken.tmp", AtomicWriteStep::Create, EEXIST},
      {"folder at the target", dir / "folder", dir / "x.tmp", AtomicWriteStep::Publish, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AtomicWriteOptions options;
    options.temporary = c.temporary;
    auto written = replace_file_atomically(c.target, "x", options);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().step, c.step);
    EXPECT_EQ(written.error().os_error, c.os_error);
    EXPECT_NE(written.error().message.find(os_error_text(c.os_error)), std::string::npos) << written.error().message;
  }
  // The other owner's file is untouched and nothing of ours is left.
  EXPECT_EQ(read_file(dir / "taken.tmp"), "someone else's");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"folder", "taken.tmp"}));
}

TEST(ReplaceFileAtomicallyWithOptions, ReadOnlyFolderFailsTheCreateStep) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  ScratchDir dir;
  fs::create_directory(dir / "locked");
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  auto written = replace_file_atomically(dir / "locked" / "f", "x", AtomicWriteOptions{});
  fs::permissions(dir / "locked", fs::perms::owner_all);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().step, AtomicWriteStep::Create);
  EXPECT_EQ(written.error().os_error, EACCES);
}

TEST(ReplaceFileAtomicallyWithOptions, FailedWriteIsTheWriteStep) {
  ScratchDir dir;
  pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto written = replace_file_atomically(dir / "f", std::string(4096, 'n'), AtomicWriteOptions{});
    _exit(!written.ok() && written.error().step == AtomicWriteStep::Write && written.error().os_error == EFBIG ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(ReplaceFileAtomicallyWithOptions, FailedFolderFlushComesAfterTheNewContentsAreInPlace) {
  ScratchDir dir;
  std::ofstream(dir / "f") << "old";
  AtomicWriteOptions options;
  options.flush_folder = failing_flush;
  auto written = replace_file_atomically(dir / "f", "new", options);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().step, AtomicWriteStep::FolderFlush);
  EXPECT_EQ(written.error().os_error, EIO);
  EXPECT_EQ(written.error().message, "failed to flush folder " + dir.path().string() + ": " + os_error_text(EIO));
  EXPECT_EQ(read_file(dir / "f"), "new");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f"});

  options.sync_folder = false;
  EXPECT_TRUE(replace_file_atomically(dir / "f", "newer", options).ok());
}

TEST(ReplaceFileAtomicallyWithOptions, LinkFormCreatesOnlyAMissingTarget) {
  ScratchDir dir;
  AtomicWriteOptions options;
  options.link = true;
  options.temporary = dir / "id.tmp-a";
  auto first = replace_file_atomically(dir / "id", "first\n", options);
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(read_file(dir / "id"), "first\n");
  EXPECT_EQ(mode_of(dir / "id"), 0600u);
  struct stat info{};
  ASSERT_EQ(::stat((dir / "id").c_str(), &info), 0);
  EXPECT_EQ(info.st_nlink, 1u);

  options.temporary = dir / "id.tmp-b";
  auto second = replace_file_atomically(dir / "id", "second\n", options);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().step, AtomicWriteStep::Publish);
  EXPECT_EQ(second.error().os_error, EEXIST);
  EXPECT_EQ(read_file(dir / "id"), "first\n");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"id"});

  // A symbolic link in the target's place counts as taken and is not followed.
  fs::create_symlink(dir / "elsewhere", dir / "planted");
  options.temporary = dir / "id.tmp-c";
  auto planted = replace_file_atomically(dir / "planted", "x", options);
  ASSERT_FALSE(planted.ok());
  EXPECT_EQ(planted.error().os_error, EEXIST);
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST(ReplaceFileAtomically, KeepsItsTextsForEachStep) {
  ScratchDir dir;
  fs::create_directory(dir / "folder");
  auto missing = replace_file_atomically(dir / "missing" / "f", "x");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "failed to create a temporary file for " + (dir / "missing" / "f").string() + ": " +
                                 os_error_text(ENOENT));
  auto folder = replace_file_atomically(dir / "folder", "x");
  ASSERT_FALSE(folder.ok());
  EXPECT_TRUE(folder.error().starts_with("failed to rename " + dir.path().string() + "/.folder.tmp-")) << folder.error();
  EXPECT_TRUE(folder.error().ends_with(" to " + (dir / "folder").string() + ": " + os_error_text(EISDIR)))
      << folder.error();
  EXPECT_EQ(replace_file_atomically(dir.path() / "", "x").error(),
            "failed to replace " + dir.path().string() + "/: the path names no file");
}

}  // namespace
}  // namespace kiv::base
