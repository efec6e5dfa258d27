#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "kiv/base/runtime_dir.hpp"
#include "scratch_dir.hpp"

namespace kiv::base {
namespace {

using testing::ScopedEnv;
using testing::ScratchDir;
namespace fs = std::filesystem;

std::string own_folder_name() { return "kiv-" + std::to_string(::geteuid()); }

mode_t mode_of(const fs::path& path) {
  struct stat info{};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(UserRuntimeDir, UsesXdgRuntimeDirWhenItIsOurs) {
  ScratchDir xdg;
  ScopedEnv env("XDG_RUNTIME_DIR", xdg.path().string());
  auto dir = user_runtime_dir();
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(*dir, xdg.path());
  EXPECT_EQ(xdg_runtime_dir_refusal(), std::nullopt);
}

TEST(UserRuntimeDir, IgnoresUnusableXdgRuntimeDirAndSaysWhy) {
  ScratchDir tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  std::ofstream(tmp / "file") << "x";
  fs::create_directory(tmp / "open");
  fs::permissions(tmp / "open", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  struct Row {
    std::string xdg;
    std::string reason;
  };
  const Row rows[] = {
      {"relative/dir", "it is not an absolute path"},
      {"", "it is not an absolute path"},
      {(tmp / "missing").string(), "it cannot be inspected: No such file or directory (os error 2)"},
      {(tmp / "file").string(), "it is not a folder"},
      {(tmp / "open").string(), "its mode is 0755, not 0700"},
  };
  for (const auto& row : rows) {
    ScopedEnv env("XDG_RUNTIME_DIR", row.xdg);
    auto dir = user_runtime_dir();
    ASSERT_TRUE(dir.ok()) << row.xdg << ": " << dir.error();
    EXPECT_EQ(*dir, tmp / own_folder_name()) << row.xdg;
    EXPECT_EQ(xdg_runtime_dir_refusal(), "XDG_RUNTIME_DIR \"" + row.xdg + "\" is not used: " + row.reason);
  }
  ScopedEnv unset("XDG_RUNTIME_DIR", std::nullopt);
  EXPECT_EQ(xdg_runtime_dir_refusal(), std::nullopt);
}

TEST(UserRuntimeDir, CreatesAPrivateFolderUnderTmpdir) {
  ScratchDir tmp;
  ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  mode_t old_umask = ::umask(0);
  auto dir = user_runtime_dir();
  ::umask(old_umask);
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(*dir, tmp / own_folder_name());
  EXPECT_TRUE(fs::is_directory(*dir));
  EXPECT_EQ(mode_of(*dir), 0700u);
  auto again = user_runtime_dir();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *dir);
}

TEST(UserRuntimeDir, RefusesAnUnsafeExistingFolder) {
  ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
  struct Case {
    const char* what;
    void (*prepare)(const fs::path& folder, const fs::path& tmp);
    const char* message_part;
  };
  const Case cases[] = {
      {"group readable",
       [](const fs::path& folder, const fs::path&) {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
       },
       "is open to other users (mode 0750)"},
      {"symbolic link",
       [](const fs::path& folder, const fs::path& tmp) {
         fs::create_directory(tmp / "real");
         fs::permissions(tmp / "real", fs::perms::owner_all);
         fs::create_symlink(tmp / "real", folder);
       },
       "is a symbolic link"},
      {"regular file", [](const fs::path& folder, const fs::path&) { std::ofstream(folder) << "x"; }, "is not a folder"},
  };
  for (const Case& c : cases) {
    ScratchDir tmp;
    ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    fs::path folder = tmp / own_folder_name();
    c.prepare(folder, tmp.path());
    auto dir = user_runtime_dir();
    ASSERT_FALSE(dir.ok()) << c.what;
    EXPECT_EQ(dir.error(), "runtime folder " + folder.string() + " " + c.message_part) << c.what;
  }
}

TEST(UserRuntimeDir, FallsBackToTmpWithoutAbsoluteTmpdir) {
  ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv tmpdir("TMPDIR", std::string("relative"));
  auto dir = user_runtime_dir();
  if (!dir.ok()) GTEST_SKIP() << "/tmp folder not usable here: " << dir.error();
  EXPECT_EQ(*dir, fs::path("/tmp") / own_folder_name());
}

}  // namespace
}  // namespace kiv::base
