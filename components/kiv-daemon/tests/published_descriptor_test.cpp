#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv/base/uuid.hpp"
#include "kiv/daemon/published_descriptor.hpp"
#include "terminal_in_place.hpp"
#include "test_support.hpp"

namespace kiv::daemon {
namespace {

using kiv::daemon::testing::mode_of;
using kiv::daemon::testing::names_in;
using kiv::daemon::testing::read_file;
using kiv::daemon::testing::TempDir;
using kiv::daemon::testing::write_file;
namespace fs = std::filesystem;

// Whether another open file description could take the lock now.
bool lock_is_free(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

TEST(PublishedDescriptor, WritesThePrivateDescriptorUnderItsLockAndRemovesItsOwnAtRelease) {
  TempDir dir;
  const fs::path path = dir / "d" / "sub" / "api-server.json";
  std::string instance;
  {
    auto published = PublishedDescriptor::publish(path, "unix:///tmp/k \"1\".sock");
    ASSERT_TRUE(published.ok()) << published.error();
    instance = published->instance_id();
    auto uuid = kiv::base::Uuid::parse_canonical(instance);
    ASSERT_TRUE(uuid.ok());
    EXPECT_EQ(uuid->version(), 7);
    EXPECT_EQ(read_file(path), "{\"endpoint\":\"unix:///tmp/k \\\"1\\\".sock\",\"instance_id\":\"" + instance + "\"}\n");
    EXPECT_EQ(mode_of(dir / "d"), 0700u);
    EXPECT_EQ(mode_of(dir / "d" / "sub"), 0700u);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(dir / "d" / "sub" / "api-server.lock"), 0600u);
    EXPECT_EQ(names_in(dir / "d" / "sub"), (std::vector<std::string>{"api-server.json", "api-server.lock"}));
    EXPECT_FALSE(lock_is_free(dir / "d" / "sub" / "api-server.lock"));

    PublishedDescriptor moved = std::move(published).value();
    EXPECT_EQ(moved.instance_id(), instance);
    EXPECT_TRUE(fs::exists(path));  // the moved-from object released nothing
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(lock_is_free(dir / "d" / "sub" / "api-server.lock"));
  EXPECT_EQ(names_in(dir / "d" / "sub"), std::vector<std::string>{"api-server.lock"});
}

TEST(PublishedDescriptor, ASecondPublisherFailsAndLeavesTheDescriptorAlone) {
  TempDir dir;
  const fs::path path = dir / "api-server.json";
  auto first = PublishedDescriptor::publish(path, "unix:///a.sock");
  ASSERT_TRUE(first.ok());
  const std::string before = read_file(path);
  auto second = PublishedDescriptor::publish(path, "unix:///b.sock");
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(second.error().starts_with("another KIV API server owns " + (dir / "api-server.lock").string() + ": "))
      << second.error();
  EXPECT_EQ(read_file(path), before);
}

// The lock comes before anything is published: a second daemon is refused
// before it binds; one that never published removes no one's descriptor.
TEST(PublishedDescriptor, TheLockAloneRefusesASecondDaemonAndPublishesNothing) {
  TempDir dir;
  const fs::path path = dir / "api-server.json";
  write_file(path, "{\"endpoint\":\"unix:///dead.sock\",\"instance_id\":\"x\"}\n");
  {
    auto locked = PublishedDescriptor::lock(path);
    ASSERT_TRUE(locked.ok()) << locked.error();
    EXPECT_TRUE(locked->instance_id().empty());
    auto second = PublishedDescriptor::lock(path);
    ASSERT_FALSE(second.ok());
    EXPECT_TRUE(second.error().starts_with("another KIV API server owns " + (dir / "api-server.lock").string() + ": "));
  }
  EXPECT_EQ(read_file(path), "{\"endpoint\":\"unix:///dead.sock\",\"instance_id\":\"x\"}\n");
  EXPECT_TRUE(lock_is_free(dir / "api-server.lock"));
}

// A terminal at the lock is refused, and a daemon leading a session with no
// terminal does not take it as its controlling terminal.
TEST(PublishedDescriptor, ATerminalAtTheLockIsRefusedAndNotTakenAsTheControllingTerminal) {
  TempDir dir;
  kiv::testing::TerminalInPlace terminal;
  if (!terminal.plant_at(dir / "api-server.lock")) GTEST_SKIP() << "no terminal can be made here";
  EXPECT_EQ(kiv::testing::in_a_session_without_terminal([&]() -> std::string {
              auto locked = PublishedDescriptor::lock(dir / "api-server.json");
              if (locked.ok()) return "locked";
              const std::string refusal =
                  "failed to open daemon lock " + (dir / "api-server.lock").string() + ": it is not a regular file";
              return locked.error() == refusal ? "" : locked.error();
            }),
            "");
}

TEST(PublishedDescriptor, ReleaseLeavesForeignMissingAndUnreadableDescriptors) {
  TempDir dir;
  const fs::path path = dir / "api-server.json";
  const std::vector<std::optional<std::string>> replacements = {
      std::string("{\"endpoint\":\"unix:///other.sock\",\"instance_id\":\"someone-else\"}\n"),
      std::string("not json"),
      std::nullopt,
  };
  for (const auto& replacement : replacements) {
    SCOPED_TRACE(replacement.value_or("(missing)"));
    {
      auto published = PublishedDescriptor::publish(path, "unix:///a.sock");
      ASSERT_TRUE(published.ok()) << published.error();
      if (replacement) write_file(path, *replacement);
      else fs::remove(path);
    }
    EXPECT_EQ(fs::exists(path) ? std::optional<std::string>(read_file(path)) : std::nullopt, replacement);
    EXPECT_TRUE(fs::exists(dir / "api-server.lock"));
  }
}

TEST(PublishedDescriptor, CompanionNamesWithoutAnExtensionAreAdded) {
  TempDir dir;
  auto published = PublishedDescriptor::publish(dir / "descriptor", "http://127.0.0.1:1");
  ASSERT_TRUE(published.ok()) << published.error();
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"descriptor", "descriptor.lock"}));
}

TEST(PublishedDescriptor, FailuresNameTheirStepAndLeaveNoTemporaryFile) {
  TempDir dir;
  write_file(dir / "file", "x");
  fs::create_directory(dir / "taken.json");
  write_file(dir / "victim", "x");
  fs::permissions(dir / "victim", fs::perms(0644));
  fs::create_directory(dir / "e");
  fs::create_symlink(dir / "victim", dir / "e" / "api-server.lock");

  struct Case {
    fs::path path;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"/", "daemon descriptor path has no parent: /"},
      {"", "daemon descriptor path has no parent: "},
      {dir / "file" / "sub" / "api-server.json",
       "failed to create daemon state directory " + (dir / "file" / "sub").string() + ": "},
      {dir / "e" / "api-server.json", "failed to open daemon lock " + (dir / "e" / "api-server.lock").string() + ": "},
      {dir / "taken.json", "failed to publish daemon descriptor " + (dir / "taken.json").string() + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto published = PublishedDescriptor::publish(c.path, "unix:///a.sock");
    ASSERT_FALSE(published.ok());
    EXPECT_TRUE(published.error().starts_with(c.prefix)) << published.error();
  }
  EXPECT_EQ(mode_of(dir / "victim"), 0644u);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"e", "file", "taken.json", "taken.lock", "victim"}));
}

TEST(PublishedDescriptor, AnUnwritableFolderFailsTheTemporaryFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  TempDir dir;
  write_file(dir / "api-server.lock", "");
  fs::permissions(dir.path(), fs::perms(0500));
  auto published = PublishedDescriptor::publish(dir / "api-server.json", "unix:///a.sock");
  fs::permissions(dir.path(), fs::perms(0700));
  ASSERT_FALSE(published.ok());
  EXPECT_TRUE(published.error().starts_with("failed to create daemon descriptor " + dir.path().string() +
                                            "/api-server.tmp-"))
      << published.error();
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"api-server.lock"});
}

}  // namespace
}  // namespace kiv::daemon
