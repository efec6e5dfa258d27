// Runner provider manifests: the format, path resolution and the registry.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kiv/base/trusted_files.hpp"
#include "kiv/base/unique_fd.hpp"
#include "kiv/daemon/providers.hpp"
#include "test_support.hpp"

namespace {

using namespace kiv::daemon;
using kiv::daemon::testing::TempDir;
using kiv::daemon::testing::write_file;

RunnerProviderConfig parse(const std::string& text, const std::filesystem::path& path = "/d/m.json") {
  auto config = RunnerProviderConfig::parse_json(text, path);
  EXPECT_TRUE(config) << (config ? "" : config.error().to_string());
  return config ? std::move(config).value() : RunnerProviderConfig{};
}

std::string failure(const std::string& text) {
  auto config = RunnerProviderConfig::parse_json(text, "/d/m.json");
  EXPECT_FALSE(config);
  return config ? std::string() : config.error().to_string();
}

TEST(ProviderManifestTest, ExecutableDefaultsOrderAndUnknownMembers) {
  auto bare = parse(R"({"runner_class":"x","runtime":{"type":"executable","config":{"executable":"/bin/r"}}})");
  EXPECT_EQ(bare.runner_class, "x");
  EXPECT_EQ(bare.runtime, RunnerRuntime(ExecutableRunnerRuntime{"/bin/r", {}, std::nullopt, {}}));
  auto reversed = parse(R"({"runtime":{"config":{"executable":"/bin/r"},"type":"executable"},"runner_class":"x"})");
  EXPECT_EQ(reversed, bare);
  auto extra = parse(R"({"more":[1,{"a":null}],"runner_class":"x","runtime":{"hint":true,"type":"executable",
      "config":{"executable":"/bin/r","other":"y","working_directory":null}}})");
  EXPECT_EQ(extra, bare);
  auto full = parse(R"({"runner_class":"x","runtime":{"type":"executable","config":{"executable":"/bin/r",
      "arguments":["b","a","b"],"working_directory":"/w","environment":{"K":"1","A":"2","K":"3"}}}})");
  const auto& runtime = std::get<ExecutableRunnerRuntime>(full.runtime);
  EXPECT_EQ(runtime.arguments, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(runtime.working_directory, std::filesystem::path("/w"));
  EXPECT_EQ(runtime.environment, (std::map<std::string, std::string>{{"A", "2"}, {"K", "3"}}));
  auto remote = parse(R"({"runner_class":"r","runtime":{"type":"remote-grpc","config":{"endpoint":"not a uri"}}})");
  EXPECT_EQ(remote.runtime, RunnerRuntime(RemoteGrpcRunnerRuntime{"not a uri"}));
}

TEST(ProviderManifestTest, Refusals) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"runtime":{"type":"executable","config":{"executable":"/r"}}})",
       "invalid Runner provider JSON /d/m.json: missing field `runner_class` at line 1 column 62"},
      {R"({"runner_class":"x","runtime":{"type":"grpc","config":{}}})",
       "invalid Runner provider JSON /d/m.json: unknown variant `grpc`, expected `executable` or `remote-grpc` at line 1 column 44"},
      {"{\"runner_class\":\"x\",\"runtime\":{\"type\":\"executable\",\n\"config\":{\"executable\":\"/a\",\"executable\":\"/b\"}}}",
       "invalid Runner provider JSON /d/m.json: duplicate field `executable` at line 2 column 40"},
      {R"({"runner_class":"x","runner_class":"y","runtime":{}})",
       "invalid Runner provider JSON /d/m.json: duplicate field `runner_class` at line 1 column 34"},
      {R"([])", "invalid Runner provider JSON /d/m.json: invalid type: sequence, expected struct RunnerProviderConfig at line 1 column 1"},
      {R"({"runner_class":"x","runtime":5})",
       "invalid Runner provider JSON /d/m.json: invalid type: integer `5`, expected adjacently tagged enum RunnerRuntime at line 1 column 31"},
      {R"({"runner_class":"x","runtime":{"type":"executable","config":"a"}})",
       "invalid Runner provider JSON /d/m.json: invalid type: string \"a\", expected struct ExecutableRunnerRuntime at line 1 column 63"},
      {R"({"runner_class":"x","runtime":{"type":"remote-grpc","config":[]}})",
       "invalid Runner provider JSON /d/m.json: invalid type: sequence, expected struct RemoteGrpcRunnerRuntime at line 1 column 62"},
      {R"({"runner_class":"x","runtime":{"config":{}}})",
       "invalid Runner provider JSON /d/m.json: missing field `type` at line 1 column 43"},
      {R"({"runner_class":"x","runtime":{"type":"Executable","config":{}}})",
       "invalid Runner provider JSON /d/m.json: unknown variant `Executable`, expected `executable` or `remote-grpc` at line 1 column 50"},
      {"", "invalid Runner provider JSON /d/m.json: EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(failure(text), expected) << text;
}

TEST(ProviderManifestTest, RelativePathsFollowTheManifestFolder) {
  const char* manifest = R"({"runner_class":"x","runtime":{"type":"executable","config":{"executable":"%s","working_directory":"%s"}}})";
  auto resolved = [&](const std::filesystem::path& path, const char* executable, const char* folder) {
    char text[512];
    std::snprintf(text, sizeof text, manifest, executable, folder);
    auto config = parse(text, path);
    config.resolve_manifest_relative_executable(path);
    const auto& runtime = std::get<ExecutableRunnerRuntime>(config.runtime);
    return std::pair(runtime.executable.string(), runtime.working_directory->string());
  };
  using Paths = std::pair<std::string, std::string>;
  EXPECT_EQ(resolved("/t/m/p.json", "bin/runner", "work"), Paths("/t/m/bin/runner", "/t/m/work"));
  EXPECT_EQ(resolved("/t/m/p.json", "./runner", "/abs"), Paths("/t/m/./runner", "/abs"));
  EXPECT_EQ(resolved("/t/m/p.json", "runner", "w"), Paths("runner", "/t/m/w"));
  EXPECT_EQ(resolved("/t/m/p.json", "/usr/bin/r", "/w"), Paths("/usr/bin/r", "/w"));
  EXPECT_EQ(resolved("p.json", "bin/runner", "work"), Paths("bin/runner", "work"));
}

TEST(ProviderManifestTest, LoadingReadsTheFileAndResolves) {
  TempDir dir;
  auto path = dir / "m.json";
  write_file(path, R"({"runner_class":"x","runtime":{"type":"executable","config":{"executable":"bin/r"}}})");
  std::filesystem::create_directories(dir / "bin");
  write_file(dir / "bin" / "r", "#!/bin/sh\n");
  std::filesystem::permissions(dir / "bin" / "r", std::filesystem::perms(0755));
  auto loaded = RunnerProviderConfig::load_json(path);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(std::get<ExecutableRunnerRuntime>(loaded->runtime).executable, dir.path() / "bin/r");
  auto missing = RunnerProviderConfig::load_json(dir / "none.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), RunnerProviderConfigError::Kind::ReadFailed);
  EXPECT_EQ(missing.error().to_string(), "failed to read Runner provider config " + (dir / "none.json").string() +
                                             ": No such file or directory (os error 2)");
  auto folder = RunnerProviderConfig::load_json(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind(), RunnerProviderConfigError::Kind::ReadFailed);
}

// A FIFO, socket or device where the manifest should be is refused at once
// in the client's words, unread: a FIFO's writer is never waited for.
TEST(ProviderManifestTest, WhatIsNotARegularFileIsRefusedUnread) {
  namespace fs = std::filesystem;
  TempDir dir;
  fs::create_directories(dir / "providers");
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "providers" / "m.json").c_str(), 0600), 0);
  fs::create_symlink(dir / "fifo.json", dir / "link.json");
  ASSERT_EQ(::mkfifo((dir / "written.json").c_str(), 0600), 0);
  // A writer at the other end that has written half a manifest and waits.
  kiv::base::UniqueFd writer(::open((dir / "written.json").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(writer);
  ASSERT_EQ(::write(writer.get(), "{\"runner_class\":", 15), 15);
  kiv::base::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto socket_path = (dir / "socket.json").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  for (const fs::path& path : {dir / "fifo.json", dir / "providers" / "m.json", dir / "link.json",
                               dir / "written.json", dir / "socket.json", fs::path("/dev/null")}) {
    auto loaded = RunnerProviderConfig::load_json(path);
    ASSERT_FALSE(loaded) << path;
    EXPECT_EQ(loaded.error().kind(), RunnerProviderConfigError::Kind::ReadFailed) << path;
    EXPECT_EQ(loaded.error().to_string(),
              "failed to read Runner provider config " + path.string() + ": it is not a regular file");
  }
  char left[64];
  EXPECT_EQ(::read(writer.get(), left, sizeof left), 15) << "the FIFO was read";
}

TEST(ProviderManifestTest, AManifestOrExecutableOthersCanChangeIsRefused) {
  namespace fs = std::filesystem;
  TempDir dir;
  auto manifest = [&](const std::string& name, const std::string& executable, unsigned mode = 0644) {
    write_file(dir / name, R"({"runner_class":"x","runtime":{"type":"executable","config":{"executable":")" +
                               executable + R"(","environment":{"PATH":")" + dir.path().string() + R"("}}}})");
    fs::permissions(dir / name, fs::perms(mode));
    return dir / name;
  };
  write_file(dir / "loose-runner", "#!/bin/sh\n");
  fs::permissions(dir / "loose-runner", fs::perms(0777));
  write_file(dir / "runner", "#!/bin/sh\n");
  fs::permissions(dir / "runner", fs::perms(0755));
  struct Row {
    fs::path path;
    std::string reason;  // empty: loads
  };
  const Row rows[] = {
      {manifest("ok.json", "runner"), ""},
      {manifest("missing.json", "not-built-yet"), "its executable not-built-yet is not found on its PATH"},
      {manifest("missing-path.json", (dir / "not-built-yet").string()),
       "its executable " + (dir / "not-built-yet").string() + " does not exist"},
      {manifest("loose.json", "runner", 0666),
       "it is writable by group and others (mode 0666); run chmod go-w " + (dir / "loose.json").string()},
      {manifest("group.json", "runner", 0664),
       "it is writable by group (mode 0664); run chmod go-w " + (dir / "group.json").string()},
      {manifest("absolute.json", (dir / "loose-runner").string()),
       "its executable " + (dir / "loose-runner").string() + " is writable by group and others (mode 0777); run chmod go-w " +
           (dir / "loose-runner").string()},
      {manifest("on-path.json", "loose-runner"),
       "its executable " + (dir / "loose-runner").string() + " is writable by group and others (mode 0777); run chmod go-w " +
           (dir / "loose-runner").string()},
  };
  for (const auto& row : rows) {
    auto loaded = RunnerProviderConfig::load_json(row.path);
    if (row.reason.empty()) {
      EXPECT_TRUE(loaded) << row.path << ": " << (loaded ? "" : loaded.error().to_string());
      continue;
    }
    ASSERT_FALSE(loaded) << row.path;
    EXPECT_EQ(loaded.error().kind(), RunnerProviderConfigError::Kind::Untrusted);
    EXPECT_EQ(loaded.error().to_string(), "refusing Runner provider config " + row.path.string() + ": " + row.reason);
  }

  auto other = kiv::daemon::testing::other_user();
  if (!other) GTEST_SKIP() << "needs root to give files to another user";
  auto foreign = manifest("foreign.json", "runner");
  ASSERT_EQ(::chown(foreign.c_str(), *other, *other), 0);
  auto refused = RunnerProviderConfig::load_json(foreign);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "refusing Runner provider config " + foreign.string() + ": it belongs to user " +
                                             kiv::base::user_text(*other) + ", not to root, the user kiv runs as");
  ASSERT_EQ(::chown((dir / "runner").c_str(), *other, *other), 0);
  EXPECT_FALSE(RunnerProviderConfig::load_json(manifest("foreign-runner.json", "runner")));
  ASSERT_EQ(::chown((dir / "runner").c_str(), 0, 0), 0);
  EXPECT_TRUE(RunnerProviderConfig::load_json(manifest("root-runner.json", "runner")));
}

RunnerProviderConfig remote(std::string id) { return {std::move(id), RemoteGrpcRunnerRuntime{"unix:/r"}}; }

TEST(ProviderRegistryTest, ReservedEmptyAndRepeatedClasses) {
  auto builtin = RunnerRuntime(ExecutableRunnerRuntime{"/bin/kiv", {}, std::nullopt, {}});
  auto ordered = RunnerProviderRegistry::build_with_first_party(builtin, {remote("zeta"), remote("alpha")});
  ASSERT_TRUE(ordered);
  std::vector<std::string> ids;
  for (const auto& [id, provider] : ordered->entries()) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string>{"alpha", "kiv.core.local", "zeta"}));

  auto ordinary = RunnerProviderRegistry::build_with_first_party(std::nullopt, {remote("KIV.core.local"), remote("kiv.core.local ")});
  EXPECT_TRUE(ordinary);
  const std::pair<std::vector<RunnerProviderConfig>, const char*> cases[] = {
      {{remote("kiv.core.local")}, "RunnerClass kiv.core.local is reserved by the daemon"},
      {{remote("")}, "invalid RunnerClass identity: "},
      {{remote("x"), remote("x")}, "RunnerClass is configured more than once: x"},
      {{remote("x"), remote(""), remote("x")}, "invalid RunnerClass identity: "},
  };
  for (const auto& [manifests, expected] : cases) {
    auto built = RunnerProviderRegistry::build_with_first_party(std::nullopt, manifests);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().to_string(), expected);
  }
}

}  // namespace
