// Folders reached through folders only this user or root can change.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "kiv/base/trusted_files.hpp"
#include "kiv/base/trusted_folder.hpp"
#include "scratch_dir.hpp"

namespace kiv::base {
namespace {

using testing::ScratchDir;
namespace fs = std::filesystem;
using Step = FolderError::Step;

mode_t mode_of(const fs::path& path) {
  struct stat info{};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// Another user's uid when this test may hand files to one (as root).
std::optional<uid_t> other_user() {
  if (::geteuid() != 0) return std::nullopt;
  const passwd* nobody = ::getpwnam("nobody");
  return nobody ? std::optional<uid_t>(nobody->pw_uid) : std::nullopt;
}

fs::path make(const ScratchDir& dir, const std::string& name, unsigned mode) {
  fs::create_directories(dir / name);
  fs::permissions(dir / name, fs::perms(mode));
  return dir / name;
}

struct Row {
  std::string name;  // under the scratch folder
  std::string outcome;  // "opened", or "<step> <where> [last] <reason>"
};

std::string outcome(const Result<UniqueFd, FolderError>& opened, const fs::path& base) {
  if (opened) return "opened";
  const auto& failure = opened.error();
  const char* steps[] = {"create", "open", "refused", "protect"};
  std::string where = failure.where.is_absolute() ? failure.where.lexically_relative(base).string() : failure.where.string();
  return std::string(steps[static_cast<int>(failure.step)]) + " " + where + (failure.last ? " last " : " ") +
         failure.reason;
}

std::string loose(const fs::path& folder, const char* who, const char* mode) {
  return std::string("is writable by ") + who + " (mode " + mode + "); run chmod go-w " + folder.string();
}

TEST(OpenPrivateFolder, MakesOurFolderPrivateAndRefusesWhatOthersCouldChange) {
  ScratchDir dir;
  make(dir, "open", 0777);
  make(dir, "real", 0777);
  fs::create_symlink(dir / "real", dir / "link");
  std::ofstream(dir / "file") << "x";
  auto above = make(dir, "above", 0777);
  make(dir, "above/mine", 0700);
  auto team = make(dir, "team", 0770);
  make(dir, "shared", 01777);
  make(dir, "shared/mine", 0755);
  fs::create_directory_symlink(dir / "shared", dir / "through");
  const Row rows[] = {
      {"open", "opened"},
      {"missing/deeper", "opened"},
      {"shared/mine", "opened"},   // sticky: others may not rename what is ours in it
      {"through/mine", "opened"},  // a link of ours on the way is followed
      {"link", "refused link last is a symbolic link"},
      {"file", "create file last Not a directory (os error 20)"},
      {"above/mine", "refused above " + loose(above, "group and others", "0777")},
      {"team/new", "refused team " + loose(team, "group", "0770")},
  };
  for (const auto& row : rows) EXPECT_EQ(outcome(open_private_folder(dir / row.name), dir.path()), row.outcome) << row.name;
  EXPECT_EQ(mode_of(dir / "open"), 0700u);
  EXPECT_EQ(mode_of(dir / "missing"), 0700u);
  EXPECT_EQ(mode_of(dir / "missing" / "deeper"), 0700u);
  EXPECT_EQ(mode_of(dir / "shared" / "mine"), 0700u);
  EXPECT_EQ(mode_of(dir / "real"), 0777u);  // a link's target is left alone
  EXPECT_FALSE(fs::exists(dir / "team" / "new"));

  // The working folder is where a relative path starts, and is checked too.
  auto cwd = fs::current_path();
  fs::current_path(team);
  auto from_team = open_private_folder("new");
  fs::current_path(cwd);
  EXPECT_EQ(outcome(from_team, dir.path()), "refused . " + loose(".", "group", "0770"));
}

// The way another user takes over a folder: theirs in place of ours, or a
// link of theirs where ours was (in a folder they may write).
TEST(OpenPrivateFolder, RefusesAnotherUsersFolderOnTheWayAndAtTheEnd) {
  auto other = other_user();
  if (!other) GTEST_SKIP() << "needs root to give a folder to another user";
  ScratchDir dir;
  auto planted = make(dir, "planted", 0777);
  ASSERT_EQ(::chown(planted.c_str(), *other, *other), 0);
  auto theirs = make(dir, "theirs", 0755);
  make(dir, "theirs/mine", 0700);
  ASSERT_EQ(::chown(theirs.c_str(), *other, *other), 0);
  auto shared = make(dir, "shared", 01777);
  make(dir, "elsewhere/mine", 0700);
  fs::create_directory_symlink(dir / "elsewhere", shared / "swapped");
  ASSERT_EQ(::lchown((shared / "swapped").c_str(), *other, *other), 0);
  auto open_root = make(dir, "open", 0777);  // root's, not sticky: anyone may rename in it
  fs::create_directory_symlink(dir / "elsewhere", open_root / "swapped");
  ASSERT_EQ(::lchown((open_root / "swapped").c_str(), *other, *other), 0);
  const std::string foreign = foreign_owner_text(*other);
  const Row rows[] = {
      {"planted", "refused planted last " + foreign},
      {"theirs/mine", "refused theirs " + foreign},
      {"shared/swapped/mine", "refused shared/swapped is a symbolic link that " + foreign},
      {"open/swapped/mine", "refused open " + loose(open_root, "group and others", "0777")},
  };
  for (const auto& row : rows) EXPECT_EQ(outcome(open_private_folder(dir / row.name), dir.path()), row.outcome) << row.name;
  EXPECT_EQ(mode_of(planted), 0777u);
}

}  // namespace
}  // namespace kiv::base
