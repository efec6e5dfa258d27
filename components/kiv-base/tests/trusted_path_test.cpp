#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "kiv/base/trusted_files.hpp"
#include "kiv/base/trusted_path.hpp"
#include "scratch_dir.hpp"

namespace kiv::base {
namespace {

using testing::ScratchDir;
namespace fs = std::filesystem;
using Kind = UntrustedPath::Kind;

std::optional<uid_t> other_user() {
  if (::geteuid() != 0) return std::nullopt;
  const passwd* nobody = ::getpwnam("nobody");
  return nobody ? std::optional<uid_t>(nobody->pw_uid) : std::nullopt;
}

void write(const fs::path& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path) << text;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

void make_folder(const fs::path& path, mode_t mode = 0755) {
  fs::create_directories(path);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

std::string read_all(int fd) {
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(out.size()))) > 0) out.append(buffer, n);
  return out;
}

// The temporary folder the scratch folders live in is usually /tmp, sticky
// and writable by all: the walk passes through it.
struct Case {
  const char* name;
  void (*plant)(const fs::path& dir);  // makes what `file` names
  const char* file;                    // under the scratch folder
  const char* where;                   // empty: opened; else the part refused, under the scratch folder
  std::string reason;                  // the reason, "<dir>" standing for the scratch folder
  Kind kind = Kind::Refused;
};

std::string with_dir(std::string text, const fs::path& dir) {
  for (auto at = text.find("<dir>"); at != std::string::npos; at = text.find("<dir>"))
    text.replace(at, 5, dir.string());
  return text;
}

TEST(OpenTrustedFile, ChecksTheFileEveryFolderAndEveryLinkOnItsWay) {
  const Case cases[] = {
      {"our file in our folders", [](const fs::path& d) { make_folder(d / "lib"); write(d / "lib/m.so", "ok"); },
       "lib/m.so", "", ""},
      {"root-owned sticky folder open to all", [](const fs::path& d) {
         make_folder(d / "shared", 01777);
         make_folder(d / "shared/ours");
         write(d / "shared/ours/m.so", "ok");
       }, "shared/ours/m.so", "", ""},
      {"a file others may write", [](const fs::path& d) { write(d / "m.so", "x", 0666); }, "m.so", "m.so",
       "is writable by group and others (mode 0666); run chmod go-w <dir>/m.so"},
      {"a file the group may write", [](const fs::path& d) { write(d / "m.so", "x", 0664); }, "m.so", "m.so",
       "is writable by group (mode 0664); run chmod go-w <dir>/m.so"},
      {"a folder others may write", [](const fs::path& d) {
         make_folder(d / "lib/kiv", 0777);
         write(d / "lib/kiv/m.so", "x");
       }, "lib/kiv/m.so", "lib/kiv", "is writable by group and others (mode 0777); run chmod go-w <dir>/lib/kiv"},
      {"a folder above it others may write", [](const fs::path& d) {
         make_folder(d / "lib", 0775);
         make_folder(d / "lib/kiv");
         write(d / "lib/kiv/m.so", "x");
       }, "lib/kiv/m.so", "lib", "is writable by group (mode 0775); run chmod go-w <dir>/lib"},
      {"a link to our file", [](const fs::path& d) {
         make_folder(d / "lib");
         make_folder(d / "real");
         write(d / "real/m.so.1", "ok");
         fs::create_symlink("../real/m.so.1", d / "lib/m.so");
       }, "lib/m.so", "", ""},
      {"a link into a folder others may write", [](const fs::path& d) {
         make_folder(d / "open", 0777);
         write(d / "open/m.so", "x");
         fs::create_symlink(d / "open" / "m.so", d / "m.so");
       }, "m.so", "open", "is writable by group and others (mode 0777); run chmod go-w <dir>/open"},
      {"a link in a folder others may write", [](const fs::path& d) {
         make_folder(d / "open", 0777);
         write(d / "m.so", "ok");
         fs::create_symlink(d / "m.so", d / "open" / "m.so");
       }, "open/m.so", "open", "is writable by group and others (mode 0777); run chmod go-w <dir>/open"},
      {"a folder through a link", [](const fs::path& d) {
         make_folder(d / "open", 0777);
         make_folder(d / "open/kiv");
         write(d / "open/kiv/m.so", "x");
         fs::create_symlink("open", d / "lib");
       }, "lib/kiv/m.so", "open", "is writable by group and others (mode 0777); run chmod go-w <dir>/open"},
      {"missing", [](const fs::path&) {}, "none/m.so", "none", "No such file or directory (os error 2)", Kind::Open},
      {"a FIFO", [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "m.so").c_str(), 0644), 0); }, "m.so", "m.so",
       "is not a regular file"},
      {"a folder", [](const fs::path& d) { make_folder(d / "m.so"); }, "m.so", "m.so", "is not a regular file"},
      {"a file as a folder", [](const fs::path& d) { write(d / "lib", "x"); }, "lib/m.so", "lib",
       "is not a folder"},
      {"a loop of links", [](const fs::path& d) {
         fs::create_symlink("b", d / "a");
         fs::create_symlink("a", d / "b");
       }, "a", "a", "Too many levels of symbolic links (os error 40)", Kind::Open},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    c.plant(dir.path());
    auto opened = open_trusted_file(dir / c.file);
    if (std::string(c.where).empty()) {
      ASSERT_TRUE(opened.ok()) << opened.error().where << " " << opened.error().reason;
      EXPECT_EQ(read_all(opened->get()), "ok");
      EXPECT_NE(::fcntl(opened->get(), F_GETFD) & FD_CLOEXEC, 0);
      continue;
    }
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, c.kind);
    EXPECT_EQ(opened.error().where, dir / c.where);
    EXPECT_EQ(opened.error().reason, with_dir(c.reason, dir.path()));
  }
}

TEST(OpenTrustedFile, RefusesARelativePath) {
  auto opened = open_trusted_file("lib/kiv/m.so");
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().where, "lib/kiv/m.so");
  EXPECT_EQ(opened.error().reason, "is not an absolute path");
}

TEST(OpenTrustedFile, WhatWasCheckedIsWhatTheDescriptorHolds) {
  ScratchDir dir;
  write(dir / "m.so", "checked");
  auto opened = open_trusted_file(dir / "m.so");
  ASSERT_TRUE(opened.ok()) << opened.error().reason;
  // Another file put at the path afterwards is not what was opened.
  write(dir / "planted", "planted");
  ASSERT_EQ(std::rename((dir / "planted").c_str(), (dir / "m.so").c_str()), 0);
  EXPECT_EQ(read_all(opened->get()), "checked");
}

TEST(OpenTrustedFile, RefusesWhatAnotherUserOwnsOnTheWay) {
  auto other = other_user();
  if (!other) GTEST_SKIP() << "needs root to give files to another user";
  struct Owned {
    const char* name;
    const char* given;  // the part given to the other user
    const char* file;
  };
  const Owned cases[] = {
      {"the file", "lib/m.so", "lib/m.so"},
      {"its folder", "lib", "lib/m.so"},
      {"a link to it", "link", "link"},
      {"its entry in a sticky folder open to all", "shared/m.so", "shared/m.so"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    make_folder(dir / "lib");
    write(dir / "lib/m.so", "x");
    make_folder(dir / "shared", 01777);
    write(dir / "shared/m.so", "x");
    fs::create_symlink(dir / "lib/m.so", dir / "link");
    ASSERT_EQ(::lchown((dir / c.given).c_str(), *other, *other), 0);
    auto opened = open_trusted_file(dir / c.file);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, Kind::Refused);
    EXPECT_EQ(opened.error().where, dir / c.given);
    EXPECT_EQ(opened.error().reason, "belongs to user " + user_text(*other) + ", not to root, the user kiv runs as");
  }
}

// A folder programs are looked up in must be closed, sticky or not; a
// refusal shows the mode as it is.
TEST(CheckSearchFolder, OnlyAFolderClosedToOthersPassesAndItsModeIsShownWhole) {
  ScratchDir dir;
  make_folder(dir / "bin");
  make_folder(dir / "shared", 01777);
  make_folder(dir / "team", 0775);
  make_folder(dir / "team/bin");
  struct Row {
    const char* folder;
    const char* where;  // empty: it passes
    const char* reason;
  };
  const Row rows[] = {
      {"bin", "", ""},
      {"missing", "", ""},
      {"shared", "shared", "is writable by group and others (mode 1777); run chmod go-w <dir>/shared"},
      {"shared/missing", "shared", "is writable by group and others (mode 1777); run chmod go-w <dir>/shared"},
      {"team/bin", "team", "is writable by group (mode 0775); run chmod go-w <dir>/team"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.folder);
    auto checked = check_search_folder(dir / row.folder);
    if (*row.where == 0) {
      EXPECT_TRUE(checked.ok()) << checked.error().reason;
      continue;
    }
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().where, dir / row.where);
    EXPECT_EQ(checked.error().reason, with_dir(row.reason, dir.path()));
  }
}

}  // namespace
}  // namespace kiv::base
