// Binding listeners and the whole server.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "fakes.hpp"
#include "kiv/api_server/server.hpp"

namespace {

using namespace kiv::api_server;
using namespace kiv::api_server::testing;
namespace fs = std::filesystem;

// "process 4242 (kiv_api_server_)": this test process, as a refusal names it.
std::string this_process() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return "process " + std::to_string(::getpid()) + " (" + name + ")";
}

class ListenersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kiv-api-server-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  BindResult bind(ListenEndpoint endpoint, std::shared_ptr<kiv::daemon::Pairing> pairing = nullptr) {
    std::promise<BindResult> result;
    bind_listener(loop_.io, std::move(endpoint), std::move(pairing), [&](BindResult bound) { result.set_value(std::move(bound)); });
    return result.get_future().get();
  }
  std::string bind_error(ListenEndpoint endpoint) {
    auto bound = bind(std::move(endpoint));
    return bound ? "bound" : bound.error();
  }

  struct Bound {
    kiv::base::Result<Server, std::string> server = kiv::base::err("not yet");
    std::optional<std::optional<std::string>> parent_endpoint;
  };
  Bound bind_server(std::vector<ListenEndpoint> endpoints, std::optional<fs::path> parent) {
    Bound bound;
    std::promise<kiv::base::Result<Server, std::string>> result;
    auto first = endpoints.front();
    endpoints.erase(endpoints.begin());
    Server::bind_with(loop_.io, first, endpoints, parent, std::nullopt, nullptr,
                      [&](std::optional<std::string> text) -> kiv::base::Result<std::shared_ptr<kiv::daemon::Control>, std::string> {
                        bound.parent_endpoint = text;
                        return std::shared_ptr<kiv::daemon::Control>(std::make_shared<FakeControl>(loop_.io));
                      },
                      [&](kiv::base::Result<Server, std::string> server) { result.set_value(std::move(server)); });
    bound.server = result.get_future().get();
    return bound;
  }

  Loop loop_;
  fs::path dir_;
};

TEST_F(ListenersTest, LoopbackHostsAreChecked) {
  for (const char* host : {"localhost", "LOCALHOST", "127.1.2.3", "::1", "[::1]"})
    EXPECT_TRUE(assert_loopback_host(host)) << host;
  EXPECT_EQ(assert_loopback_host("0.0.0.0").error(), "API server refuses non-loopback host: 0.0.0.0"
            " (only a daemon with --pairing-store PATH listens beyond loopback, for paired Devices)");
  EXPECT_EQ(assert_loopback_host("192.168.1.10").error(), "API server refuses non-loopback host: 192.168.1.10"
            " (only a daemon with --pairing-store PATH listens beyond loopback, for paired Devices)");
  EXPECT_EQ(assert_loopback_host("::ffff:127.0.0.1").error(), "API server refuses non-loopback host: ::ffff:127.0.0.1"
            " (only a daemon with --pairing-store PATH listens beyond loopback, for paired Devices)");
  EXPECT_EQ(assert_loopback_host("myhost").error(), "API server refuses unrecognized host: myhost");
}

TEST_F(ListenersTest, TcpListenersReportTheBoundPort) {
  auto loopback = bind(ListenEndpoint::loopback("127.0.0.1", 0));
  ASSERT_TRUE(loopback) << loopback.error();
  EXPECT_TRUE(loopback->endpoint.to_string().starts_with("http://127.0.0.1:"));
  EXPECT_NE(loopback->endpoint.to_string(), "http://127.0.0.1:0");
  EXPECT_EQ(loopback->state.authenticator.mode(), Authenticator::Mode::LocalOwner);

  auto pairing = std::make_shared<FakePairing>();
  auto remote = bind(ListenEndpoint::remote("127.0.0.1", 0), pairing);
  ASSERT_TRUE(remote) << remote.error();
  EXPECT_EQ(remote->endpoint.kind, BoundEndpoint::Kind::Remote);
  EXPECT_EQ(remote->state.authenticator.mode(), Authenticator::Mode::Bearer);

  EXPECT_EQ(bind_error(ListenEndpoint::remote("127.0.0.1", 0)),
            "remote API listener on 127.0.0.1 requires pairing: start the daemon with --pairing-store PATH, whose "
            "paired Devices it serves");
  EXPECT_EQ(bind_error(ListenEndpoint::remote("host.example", 0)),
            "remote listen host must be an explicit IP address, got \"host.example\": invalid IP address syntax");
}

TEST_F(ListenersTest, UnixSocketsArePrivateAndRemovedOnlyWhileTheirs) {
  auto path = dir_ / "a" / "b" / "c.sock";
  auto bound = bind(ListenEndpoint::unix_socket(path));
  ASSERT_TRUE(bound) << bound.error();
  EXPECT_EQ(bound->endpoint.to_string(), "unix://" + path.string());
  EXPECT_EQ(bound->state.authenticator.mode(), Authenticator::Mode::UnixPeer);
  EXPECT_EQ(bound->state.authenticator.owner(), ::getuid());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir_ / "a").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  EXPECT_EQ(bind_error(ListenEndpoint::unix_socket(path)), "API Unix socket path already exists: " + path.string() +
                                                               "; " + this_process() + " listens on it");
  bound->state.listener.cleanup.reset();
  EXPECT_FALSE(fs::exists(path));

  // A file put in place of ours stays.
  auto second = bind(ListenEndpoint::unix_socket(path));
  ASSERT_TRUE(second);
  fs::remove(path);
  std::ofstream(path) << "another";
  second->state.listener.cleanup.reset();
  EXPECT_TRUE(fs::exists(path));

  fs::create_symlink(dir_ / "missing", dir_ / "dangling.sock");
  EXPECT_TRUE(bind_error(ListenEndpoint::unix_socket(dir_ / "dangling.sock")).starts_with("failed to bind API Unix socket "));
}

// Another user who could rename the socket, or a folder above it, could put
// their own socket in its place: such a folder is refused, named with why.
TEST_F(ListenersTest, ASocketFolderOthersCouldChangeIsRefused) {
  auto make = [&](const char* name, fs::perms mode) {
    fs::create_directories(dir_ / name);
    fs::permissions(dir_ / name, mode);
    return dir_ / name;
  };
  auto open = make("open", fs::perms(0777));
  auto team = make("team", fs::perms(0770));
  auto shared = make("shared", fs::perms(01777));
  make("shared/mine", fs::perms(0700));
  auto above = make("above", fs::perms(0777));
  make("above/mine", fs::perms(0700));
  fs::create_directory_symlink(dir_ / "shared" / "mine", dir_ / "linked");
  fs::create_directory_symlink(dir_ / "shared", dir_ / "through");
  const std::string fix = "; run chmod go-w ";
  struct Row {
    fs::path socket;
    std::string refusal;  // empty: bound
  };
  const Row rows[] = {
      {open / "k.sock", "its folder " + open.string() + " is writable by group and others (mode 0777)" + fix + open.string()},
      {team / "k.sock", "its folder " + team.string() + " is writable by group (mode 0770)" + fix + team.string()},
      {above / "mine" / "k.sock", "the folder above it " + above.string() + " is writable by group and others (mode 0777)" +
                                      fix + above.string()},
      {dir_ / "linked" / "k.sock", "its folder " + (dir_ / "linked").string() + " is a symbolic link"},
      // Sticky: others may not rename what is ours in it.
      {shared / "k.sock", ""},
      {shared / "mine" / "k.sock", ""},
      {dir_ / "through" / "mine" / "k.sock", ""},
      {shared / "new" / "k.sock", ""},
  };
  for (const auto& row : rows) {
    auto bound = bind(ListenEndpoint::unix_socket(row.socket));
    if (row.refusal.empty()) {
      EXPECT_TRUE(bound) << row.socket << ": " << bound.error();
    } else {
      ASSERT_FALSE(bound) << row.socket;
      EXPECT_EQ(bound.error(), "refusing API Unix socket " + row.socket.string() + ": " + row.refusal);
      EXPECT_FALSE(fs::exists(row.socket)) << row.socket;
    }
  }
  struct stat info {};
  ASSERT_EQ(::stat((shared / "new").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u) << "a folder the daemon makes is private";
}

// Binding where a socket nobody listens on was left (a killed daemon's)
// takes its place; a live one is refused, naming who listens, and any other
// file stays.
TEST_F(ListenersTest, AStaleSocketIsReplacedAndNothingElse) {
  auto live = dir_ / "live.sock";
  auto bound = bind(ListenEndpoint::unix_socket(live));
  ASSERT_TRUE(bound) << bound.error();
  EXPECT_EQ(bind_error(ListenEndpoint::unix_socket(live)),
            "API Unix socket path already exists: " + live.string() + "; " + this_process() + " listens on it");
  EXPECT_TRUE(fs::exists(live));

  // A socket file left by a listener that is gone, as a killed daemon leaves it.
  auto stale = dir_ / "stale.sock";
  {
    kiv::base::UniqueFd dead(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, stale.c_str());
    ASSERT_EQ(::bind(dead.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  ASSERT_TRUE(fs::exists(stale));
  auto again = bind(ListenEndpoint::unix_socket(stale));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(bind_error(ListenEndpoint::unix_socket(stale)),
            "API Unix socket path already exists: " + stale.string() + "; " + this_process() + " listens on it")
      << "the socket there now is the new listener's";

  auto file = dir_ / "file.sock";
  std::ofstream(file) << "not a socket";
  EXPECT_EQ(bind_error(ListenEndpoint::unix_socket(file)), "API Unix socket path already exists: " + file.string());
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(ListenersTest, AFailureOfTheThirdListenerUnbindsTheFirstTwo) {
  std::ofstream(dir_ / "taken.sock") << "";
  auto bound = bind_server({ListenEndpoint::unix_socket(dir_ / "1.sock"), ListenEndpoint::unix_socket(dir_ / "2.sock"),
                            ListenEndpoint::unix_socket(dir_ / "taken.sock")},
                           std::nullopt);
  ASSERT_FALSE(bound.server);
  EXPECT_EQ(bound.server.error(), "API Unix socket path already exists: " + (dir_ / "taken.sock").string());
  EXPECT_FALSE(fs::exists(dir_ / "1.sock"));
  EXPECT_FALSE(fs::exists(dir_ / "2.sock"));
  EXPECT_FALSE(bound.parent_endpoint);
}

TEST_F(ListenersTest, TheParentEndpointAndTheDiscoveryEndpointFollowTheRule) {
  auto parent = dir_ / "parent.sock";
  auto with_parent = bind_server({ListenEndpoint::loopback("127.0.0.1", 0)}, parent);
  ASSERT_TRUE(with_parent.server);
  ASSERT_EQ(with_parent.server->endpoints().size(), 2u);
  EXPECT_EQ(*with_parent.parent_endpoint, std::optional<std::string>("unix://" + parent.string()));
  EXPECT_EQ(with_parent.server->discovery_endpoint()->to_string(), "unix://" + parent.string());

  auto unix_first = bind_server({ListenEndpoint::unix_socket(dir_ / "a.sock"), ListenEndpoint::loopback("127.0.0.1", 0)},
                                std::nullopt);
  ASSERT_TRUE(unix_first.server);
  EXPECT_EQ(*unix_first.parent_endpoint, std::optional<std::string>("unix://" + (dir_ / "a.sock").string()));

  std::promise<kiv::base::Result<Server, std::string>> result;
  std::optional<std::optional<std::string>> seen;
  Server::bind_with(loop_.io, ListenEndpoint::remote("127.0.0.1", 0), {}, std::nullopt, std::nullopt,
                    std::make_shared<FakePairing>(),
                    [&](std::optional<std::string> text) -> kiv::base::Result<std::shared_ptr<kiv::daemon::Control>, std::string> {
                      seen = text;
                      return kiv::base::err("control failed");
                    },
                    [&](kiv::base::Result<Server, std::string> server) { result.set_value(std::move(server)); });
  auto remote_only = result.get_future().get();
  EXPECT_EQ(remote_only.error(), "control failed");
  EXPECT_EQ(seen, std::optional<std::optional<std::string>>(std::in_place, std::nullopt));
}

}  // namespace
