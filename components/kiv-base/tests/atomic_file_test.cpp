#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv/base/atomic_file.hpp"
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

}  // namespace
}  // namespace kiv::base
