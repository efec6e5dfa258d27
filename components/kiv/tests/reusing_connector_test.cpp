// One kept connection per daemon, handed out again while it is up.
#include <gtest/gtest.h>

#include <functional>

#include "client_env.hpp"
#include "kiv/reusing_connector.hpp"

namespace kiv::testing {
namespace {

class ReusingConnectorTest : public ClientEnv {
 protected:
  void SetUp() override {
    ClientEnv::SetUp();
    reusing_ = std::make_shared<kiv::client::ReusingConnector>(fake_);
  }
  std::shared_ptr<kiv::client::ReusingConnector> reusing_;
};

TEST_F(ReusingConnectorTest, ADaemonIsConnectedOncePerEndpointAndCredential) {
  const std::string remote = "http://127.0.0.1:7";
  fake_->daemon(remote).on("ListDevices", devices_response({}));
  local().on("ListDevices", devices_response({}));
  auto endpoint = kiv::endpoint::ConnectEndpoint::from_str(kLocal);
  ASSERT_TRUE(endpoint);
  struct Case {
    const char* name;
    std::function<kiv::base::Result<std::shared_ptr<kiv::client::Connection>, std::string>()> open;
    std::string daemon;
    int connects;  // after this step
  };
  const Case cases[] = {
      {"local", [&] { return reusing_->connect(*endpoint, std::nullopt); }, kLocal, 1},
      {"local again", [&] { return reusing_->connect(*endpoint, std::nullopt); }, kLocal, 1},
      {"paired", [&] { return reusing_->connect_paired(remote, "one", std::nullopt); }, remote, 1},
      {"paired again", [&] { return reusing_->connect_paired(remote, "one", std::nullopt); }, remote, 1},
      {"paired, another credential", [&] { return reusing_->connect_paired(remote, "two", std::nullopt); }, remote, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = c.open();
    ASSERT_TRUE(connection) << connection.error();
    ASSERT_TRUE(connection.value()->list_devices(std::nullopt));
    EXPECT_EQ(fake_->daemon(c.daemon).connects, c.connects);
  }
  const auto calls = fake_->calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].authorization, std::nullopt);
  EXPECT_EQ(calls[3].authorization, "Bearer one");
  EXPECT_EQ(calls[4].authorization, "Bearer two");

  reusing_->release();
  ASSERT_TRUE(reusing_->connect(*endpoint, std::nullopt));
  EXPECT_EQ(local().connects, 2);
}

TEST_F(ReusingConnectorTest, AConnectionThatIsDownIsOpenedAgainOrRefusedWithItsText) {
  local();
  auto endpoint = kiv::endpoint::ConnectEndpoint::from_str(kLocal);
  ASSERT_TRUE(endpoint);
  ASSERT_TRUE(reusing_->connect(*endpoint, std::nullopt));
  local().gone = true;
  auto refused = reusing_->connect(*endpoint, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "transport error: cannot connect to " + kLocal + ": Connection refused");
  local().gone = false;
  ASSERT_TRUE(reusing_->connect(*endpoint, std::nullopt));
  ASSERT_TRUE(reusing_->connect(*endpoint, std::nullopt));
  EXPECT_EQ(local().connects, 2);
}

TEST_F(ReusingConnectorTest, PairingAlwaysUsesAConnectionOfItsOwn) {
  const std::string remote = "http://127.0.0.1:7";
  v1::PairDeviceResponse paired;
  paired.set_device_credential("c");
  fake_->daemon(remote).on("PairDevice", paired);
  auto answered = reusing_->pair_device(remote, v1::PairDeviceRequest(), std::nullopt);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->device_credential(), "c");
  EXPECT_EQ(fake_->call_names(), std::vector<std::string>{remote + " PairDevice"});
}

}  // namespace
}  // namespace kiv::testing
