#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "kiv/base/private_files.hpp"
#include "kiv/base/trusted_files.hpp"
#include "scratch_dir.hpp"

namespace kiv::base {
namespace {

using testing::ScratchDir;
namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat info{};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(OpenNofollow, CreatesPrivateFilesWithCloseOnExec) {
  ScratchDir dir;
  auto fd = open_nofollow(dir / "secret", O_WRONLY | O_CREAT | O_EXCL);
  ASSERT_TRUE(fd.ok()) << fd.error();
  EXPECT_EQ(mode_of(dir / "secret"), 0600u);
  EXPECT_NE(::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC, 0);
  ASSERT_TRUE(write_all(fd->get(), "abc").ok());
  EXPECT_TRUE(fd->close().ok());
  EXPECT_FALSE(fd->valid());
  EXPECT_EQ(fs::file_size(dir / "secret"), 3u);

  auto again = open_nofollow(dir / "secret", O_WRONLY | O_CREAT | O_EXCL);
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().find("File exists (os error 17)"), std::string::npos) << again.error();
}

TEST(OpenNofollow, RefusesASymbolicLink) {
  ScratchDir dir;
  fs::create_symlink(dir / "target", dir / "link");
  auto fd = open_nofollow(dir / "link", O_WRONLY | O_CREAT);
  ASSERT_FALSE(fd.ok());
  EXPECT_EQ(fd.error(), "refusing to follow the symbolic link " + (dir / "link").string());
  EXPECT_FALSE(fs::exists(dir / "target"));
}

TEST(CreatePrivateDirs, CreatesMissingFoldersAndKeepsExistingModes) {
  ScratchDir dir;
  fs::create_directory(dir / "existing");
  fs::permissions(dir / "existing", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  mode_t old_umask = ::umask(022);
  auto created = create_private_dirs(dir / "existing" / "a" / "b");
  ::umask(old_umask);
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ(mode_of(dir / "existing"), 0750u);
  EXPECT_EQ(mode_of(dir / "existing" / "a"), 0700u);
  EXPECT_EQ(mode_of(dir / "existing" / "a" / "b"), 0700u);
  EXPECT_TRUE(create_private_dirs(dir / "existing" / "a" / "b").ok());
  EXPECT_TRUE(create_private_dirs(dir / "existing" / "a" / "b" / "").ok());
}

TEST(CreatePrivateDirs, FailsWhenAFileIsInTheWay) {
  ScratchDir dir;
  std::ofstream(dir / "file") << "x";
  auto created = create_private_dirs(dir / "file" / "sub");
  ASSERT_FALSE(created.ok());
  EXPECT_NE(created.error().find(dir.path().string() + "/file"), std::string::npos) << created.error();
  EXPECT_FALSE(create_private_dirs("").ok());
}

TEST(PrivateFilesErrnoForms, ReportTheSystemError) {
  ScratchDir dir;
  std::ofstream(dir / "file") << "x";
  fs::create_symlink(dir / "file", dir / "link");
  EXPECT_EQ(open_nofollow_errno(dir / "link", O_RDWR | O_CREAT).error(), ELOOP);
  EXPECT_EQ(open_nofollow_errno(dir / "none", O_RDONLY).error(), ENOENT);
  EXPECT_TRUE(open_nofollow_errno(dir / "file", O_RDONLY).ok());

  EXPECT_EQ(create_private_dirs_errno(dir / "file").error(), ENOTDIR);
  EXPECT_EQ(create_private_dirs_errno(dir / "file" / "sub").error(), ENOTDIR);
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  EXPECT_EQ(create_private_dirs_errno(dir / "dangling" / "sub").error(), ENOENT);
  ASSERT_TRUE(create_private_dirs_errno(dir / "a" / "b").ok());
  EXPECT_EQ(mode_of(dir / "a" / "b"), 0700u);
}

TEST(CheckTrusted, NamesWhoMayReadOrWriteAndTheRemedy) {
  struct Row {
    mode_t mode;
    FileTrust trust;
    std::string reason;  // empty: trusted
  };
  const Row rows[] = {
      {0600, kOthersMayNotReadOrWrite, ""},
      {0644, kOthersMayNotWrite, ""},
      {0644, kOthersMayNotReadOrWrite, "is readable by group and others (mode 0644); run chmod go-rw /f"},
      {0666, kOthersMayNotReadOrWrite, "is readable and writable by group and others (mode 0666); run chmod go-rw /f"},
      {0664, kOthersMayNotReadOrWrite, "is readable by group and others and writable by group (mode 0664); run chmod go-rw /f"},
      {0602, kOthersMayNotWrite, "is writable by others (mode 0602); run chmod go-w /f"},
      {0775, kOthersMayNotWrite, "is writable by group (mode 0775); run chmod go-w /f"},
  };
  for (const auto& row : rows) {
    struct stat info{};
    info.st_mode = S_IFREG | row.mode;
    info.st_uid = ::geteuid();
    auto checked = check_trusted(info, "/f", row.trust);
    if (row.reason.empty()) {
      EXPECT_TRUE(checked.ok()) << std::oct << row.mode;
    } else {
      ASSERT_FALSE(checked.ok()) << std::oct << row.mode;
      EXPECT_EQ(checked.error(), row.reason);
    }
  }
  struct stat foreign{};
  foreign.st_mode = S_IFREG | 0644;
  foreign.st_uid = ::geteuid() + 1;
  EXPECT_EQ(check_trusted(foreign, "/f", {}).error(), foreign_owner_text(::geteuid() + 1));
  EXPECT_EQ(check_trusted(foreign, "/f", FileTrust{022, true}).error(),
            ::geteuid() == 0 ? "belongs to user " + user_text(1) + ", not to root, the user kiv runs as"
                             : "belongs to user " + user_text(::geteuid() + 1) + ", neither to " +
                                   user_text(::geteuid()) + ", the user kiv runs as, nor to root");
  foreign.st_uid = 0;
  EXPECT_EQ(check_trusted(foreign, "/f", FileTrust{022, true}).ok(), true);
}

TEST(CheckPrivateFile, WantsARegularFile) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  int fd = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(check_private_file(fd, dir / "fifo", {}).error(), "is not a regular file");
  ::close(fd);
}

TEST(UniqueFd, ClosesOnDestructionAndMoves) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    UniqueFd read_end(fds[0]);
    UniqueFd moved = std::move(read_end);
    EXPECT_FALSE(read_end.valid());
    EXPECT_EQ(moved.get(), fds[0]);
  }
  EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
  UniqueFd write_end(fds[1]);
  int raw = write_end.release();
  EXPECT_FALSE(write_end.valid());
  EXPECT_NE(::fcntl(raw, F_GETFD), -1);
  ::close(raw);
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace kiv::base
