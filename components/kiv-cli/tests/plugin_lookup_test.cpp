#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "kiv/cli/commands/plugin.hpp"

namespace {

namespace plugin = kiv::cli::commands::plugin;

class PluginDirs : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kiv-plugin-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

  std::string dir(const std::string& name) {
    std::string path = root_ + "/" + name;
    ::mkdir(path.c_str(), 0700);
    return path;
  }
  std::string file(const std::string& directory, const std::string& name, mode_t mode) {
    std::string path = directory + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), mode);
    return path;
  }

  std::string root_;
};

TEST(PluginSearchDirectories, SkipsEmptyAndRelativeEntries) {
  EXPECT_EQ(plugin::search_directories(""), std::vector<std::string>{});
  EXPECT_EQ(plugin::search_directories(":/a::b:./c:/d/"), (std::vector<std::string>{"/a", "/d/"}));
}

TEST_F(PluginDirs, ResolveTakesFirstExecutableRegularFile) {
  std::string a = dir("a"), b = dir("b"), c = dir("c");
  file(a, "kiv-x", 0644);       // no execute bit
  ::mkdir((b + "/kiv-y").c_str(), 0755);  // a directory
  std::string first = file(b, "kiv-x", 0755);
  file(c, "kiv-x", 0755);
  file(c, "kiv-y", 0700);
  std::string path = a + ":" + b + ":" + c;
  EXPECT_EQ(plugin::resolve_in("kiv-x", path), first);
  EXPECT_EQ(plugin::resolve_in("kiv-y", path), c + "/kiv-y");
  EXPECT_EQ(plugin::resolve_in("kiv-z", path), std::nullopt);
  EXPECT_EQ(plugin::resolve_in("kiv-x", std::nullopt), std::nullopt);
}

TEST_F(PluginDirs, ResolveFollowsSymlinksAndRefusesSeparators) {
  std::string a = dir("a"), b = dir("b");
  std::string target = file(b, "real", 0755);
  ASSERT_EQ(::symlink(target.c_str(), (a + "/kiv-link").c_str()), 0);
  ASSERT_EQ(::symlink((b + "/missing").c_str(), (a + "/kiv-dangling").c_str()), 0);
  file(b, "kiv-sub", 0755);
  EXPECT_EQ(plugin::resolve_in("kiv-link", a), a + "/kiv-link");
  EXPECT_EQ(plugin::resolve_in("kiv-dangling", a), std::nullopt);
  EXPECT_EQ(plugin::resolve_in("kiv-../b/kiv-sub", a), std::nullopt);
}

TEST_F(PluginDirs, ResolveIgnoresRelativeEntries) {
  std::string a = dir("a");
  file(a, "kiv-rel", 0755);
  ASSERT_EQ(::chdir(a.c_str()), 0);
  EXPECT_EQ(plugin::resolve_in("kiv-rel", std::string(":.:")), std::nullopt);
  ASSERT_EQ(::chdir("/"), 0);
}

TEST_F(PluginDirs, ListingReportsWarningsInOrder) {
  std::string a = dir("a"), b = dir("b"), empty = dir("empty");
  std::string a_hello = file(a, "kiv-hello", 0755);
  std::string a_doctor = file(a, "kiv-doctor", 0755);
  std::string a_broken = file(a, "kiv-broken", 0600);
  std::string a_bare = file(a, "kiv-", 0755);
  file(a, "other", 0755);
  file(a, "kiv", 0755);
  std::string b_hello = file(b, "kiv-hello", 0755);
  std::string b_broken = file(b, "kiv-broken", 0755);
  std::string b_runners = file(b, "kiv-runners", 0755);
  std::string b_help = file(b, "kiv-help", 0755);
  ::mkdir((b + "/kiv-dir").c_str(), 0755);

  auto listing = plugin::list_in(a + "::relative:" + empty + ":" + b + ":/nonexistent");
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(listing->plugins,
            (std::vector<std::string>{a_bare, a_doctor, a_hello, b_broken, b_help, b_runners}));
  EXPECT_EQ(listing->warnings,
            (std::vector<std::string>{
                a_broken + " is named like an KIV plugin but is not executable",
                a_doctor + " collides with built-in command `doctor`",
                b + "/kiv-dir is named like an KIV plugin but is not executable",
                b_hello + " is shadowed by " + a_hello + " earlier on PATH",
            }));
}

TEST_F(PluginDirs, ListingOfTheSameDirectoryTwiceShadowsItself) {
  std::string a = dir("a");
  std::string hello = file(a, "kiv-hello", 0755);
  auto listing = plugin::list_in(a + ":" + a);
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(listing->plugins, std::vector<std::string>{hello});
  EXPECT_EQ(listing->warnings, std::vector<std::string>{hello + " is shadowed by " + hello + " earlier on PATH"});
}

TEST(PluginListing, UnsetAndEmptyPath) {
  EXPECT_FALSE(plugin::list_in(std::nullopt).has_value());
  auto listing = plugin::list_in(std::string());
  ASSERT_TRUE(listing.has_value());
  EXPECT_TRUE(listing->plugins.empty());
  EXPECT_TRUE(listing->warnings.empty());
}

}  // namespace

namespace {

class PluginSpawn : public PluginDirs {};

TEST_F(PluginSpawn, ChildExitStatusBecomesTheCode) {
  std::string a = dir("a");
  struct Case {
    const char* body;
    int code;
  };
  const Case cases[] = {
      {"exit 0", 0},
      {"exit 7", 7},
      {"kill -9 $$", 137},
      {"kill -15 $$", 143},
      {"test \"$1|$2|$KIV_PATH|$KIV_TRACING_STORE_ROOT|$KIV_CONTEXT\" = \"a b||/k|/s|{}\" && exit 5", 5},
  };
  for (const auto& c : cases) {
    std::string path = a + "/kiv-spawned";
    std::ofstream(path) << "#!/bin/sh\n" << c.body << "\nexit 1\n";
    ::chmod(path.c_str(), 0755);
    auto result = plugin::execute_resolved(path, {"a b", ""}, "/k", "{}", "/s", false);
    ASSERT_TRUE(result.ok()) << c.body;
    EXPECT_EQ(result.value(), c.code) << c.body;
  }
}

TEST_F(PluginSpawn, LaunchFailureNamesThePlugin) {
  std::string a = dir("a");
  std::string path = a + "/kiv-missing";
  auto result = plugin::execute_resolved(path, {}, "/k", "{}", "/s", false);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "failed to execute plugin " + path + ": No such file or directory (os error 2)");
  auto replaced = plugin::execute_resolved(path, {}, "/k", "{}", "/s", true);
  ASSERT_FALSE(replaced.ok());
  EXPECT_EQ(replaced.error(), result.error());
}

}  // namespace
