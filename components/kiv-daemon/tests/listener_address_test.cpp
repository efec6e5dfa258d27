#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv/daemon/listener_address.hpp"
#include "test_support.hpp"

namespace kiv::daemon {
namespace {

using kiv::daemon::testing::TempDir;

std::string describe(const ListenEndpoint& endpoint) {
  switch (endpoint.kind) {
    case ListenEndpoint::Kind::Loopback: return "loopback " + endpoint.host + " " + std::to_string(endpoint.port);
    case ListenEndpoint::Kind::Remote: return "remote " + endpoint.host + " " + std::to_string(endpoint.port);
    case ListenEndpoint::Kind::Unix: return "unix " + endpoint.path.string();
  }
  return {};
}

struct Case {
  std::string text;
  bool pairing;
  std::string result;  // describe() of the endpoint, or the error's text
};

TEST(ParseListener, GivesTheListenEndpointOrTheRefusal) {
  const std::string expected_ip = "; expected http://IP:PORT: invalid socket address syntax";
  const std::vector<Case> cases = {
      {"http://127.0.0.1:9847", false, "loopback 127.0.0.1 9847"},
      {"http://127.0.0.1:9847", true, "remote 127.0.0.1 9847"},
      {"http://127.9.9.9:1", false, "loopback 127.9.9.9 1"},
      {"http://0.0.0.0:9847", false, "remote 0.0.0.0 9847"},
      {"http://0.0.0.0:9847", true, "remote 0.0.0.0 9847"},
      {"http://[::]:9847", false, "remote :: 9847"},
      {"http://[::]:9847", true, "remote :: 9847"},
      {"http://[::1]:9847", false, "loopback [::1] 9847"},
      {"http://[::1]:9847", true, "remote ::1 9847"},
      {"http://[0:0::1]:9847", false, "loopback [0:0::1] 9847"},
      {"http://[2001:DB8::0:1]:80", false, "remote 2001:db8::1 80"},
      {"http://[::ffff:127.0.0.1]:80", false, "remote ::ffff:127.0.0.1 80"},
      {"http://[fe80::1%2]:80", false, "remote fe80::1 80"},
      {"http://192.168.1.2:0", false, "remote 192.168.1.2 0"},
      {"http://localhost:9847", false, "invalid listener URI \"http://localhost:9847\"" + expected_ip},
      {"http://127.0.0.1:9847/", false, "invalid listener URI \"http://127.0.0.1:9847/\"" + expected_ip},
      {"http://127.0.0.1", true, "invalid listener URI \"http://127.0.0.1\"" + expected_ip},
      {"http://a\"b", false, "invalid listener URI \"http://a\\\"b\"" + expected_ip},
      {"http://", false, "invalid listener URI \"http://\"" + expected_ip},
      {"unix:///tmp/kiv.sock", false, "unix /tmp/kiv.sock"},
      {"unix:///tmp/kiv.sock", true, "unix /tmp/kiv.sock"},
      {"unix://kiv.sock", false, "invalid listener URI: Unix endpoint path must be absolute: unix://kiv.sock"},
      {"https://127.0.0.1:9847", false, "invalid listener URI: unsupported KIV API endpoint scheme: https"},
      {"npipe://./pipe/kiv", false, "invalid listener URI: unsupported KIV API endpoint scheme: npipe"},
      {"HTTP://localhost:9847", false, "loopback localhost 9847"},
      {"HTTP://localhost:9847", true, "loopback localhost 9847"},
      {"HTTP://localhost", false, "loopback localhost 80"},
      {"Http://user@[::1]:5/", false, "loopback [::1] 5"},
      {"HTTP://localhost:9847/x", false, "invalid listener URI: invalid KIV API endpoint URI: TCP endpoint must not include a path or query"},
      {"", false, "invalid listener URI: invalid KIV API endpoint URI: empty string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + (c.pairing ? " (pairing)" : ""));
    auto parsed = parse_listener(c.text, c.pairing);
    EXPECT_EQ(parsed.ok() ? describe(parsed.value()) : parsed.error(), c.result);
  }
}

TEST(DefaultLocalListener, SitsBesideTheDescriptor) {
  EXPECT_EQ(default_local_listener(std::filesystem::path("/d/api-server.json")).value(), "unix:///d/kiv.sock");
  EXPECT_EQ(default_local_listener(std::filesystem::path("/api-server.json")).value(), "unix:///kiv.sock");
  EXPECT_EQ(default_local_listener(std::filesystem::path("d/e/")).value(), "unix://d/kiv.sock");
  const auto bare = default_local_listener(std::filesystem::path("api-server.json"));
  EXPECT_EQ(bare.value(), "unix://kiv.sock");
  EXPECT_EQ(parse_listener(bare.value(), false).error(),
            "invalid listener URI: Unix endpoint path must be absolute: unix://kiv.sock");
  EXPECT_EQ(default_local_listener(std::filesystem::path("/")).error(), "daemon descriptor path has no parent: /");
  EXPECT_EQ(default_local_listener(std::filesystem::path("")).error(), "daemon descriptor path has no parent: ");

  testing::ScopedEnv discovery_file("KIV_DISCOVERY_FILE", "/x/y/api.json");
  EXPECT_EQ(default_local_listener(std::nullopt).value(), "unix:///x/y/kiv.sock");
}

TEST(InternalRunnerParentSocket, IsNamedFromThePidAndTheStoreRootInTheRuntimeFolder) {
  TempDir dir;
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  const std::string pid = std::to_string(::getpid());
  // Hashes printed by the Python oracle (PYTHONHASHSEED=0, SipHash-1-3).
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/tmp/store", "fb2b8554d469f287"},
      {"/home/u/.kiv/store/", "adc4489258cf0b63"},
      {"./rel/./x", "40d07dfc08343a20"},
      {"/a//b/./c/.", "da512403de630c20"},
      {"/", "bd60acb658c79e45"},
  };
  for (const auto& [root, hash] : cases) {
    SCOPED_TRACE(root);
    auto socket = internal_runner_parent_socket(root);
    ASSERT_TRUE(socket.ok()) << socket.error();
    EXPECT_EQ(socket.value(), dir.path() / ("kiv-parent-" + pid + "-" + hash + ".sock"));
    EXPECT_EQ(internal_runner_parent_socket(root).value(), socket.value());
  }
  EXPECT_EQ(internal_runner_parent_socket("/a/b").value(), internal_runner_parent_socket("/a//b/").value());
  EXPECT_NE(internal_runner_parent_socket("/a/b").value(), internal_runner_parent_socket("/a/c").value());
  EXPECT_FALSE(std::filesystem::exists(internal_runner_parent_socket("/a/b").value()));
}

TEST(InternalRunnerParentSocket, FailsWithTheRuntimeFolderError) {
  TempDir dir;
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  testing::ScopedEnv temporary("TMPDIR", dir.path().string());
  const auto folder = dir / ("kiv-" + std::to_string(::geteuid()));
  testing::write_file(folder, "not a folder");
  EXPECT_EQ(internal_runner_parent_socket("/s").error(), "runtime folder " + folder.string() + " is not a folder");
}

}  // namespace
}  // namespace kiv::daemon
