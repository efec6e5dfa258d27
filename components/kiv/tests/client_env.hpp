#pragma once
// A temporary folder holding a discovery descriptor and a profile store,
// named by the environment for the duration of one test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "fake_connector.hpp"
#include "kiv/profile.hpp"

namespace kiv::testing {

inline const std::string kLocal = "unix:///local.sock";

inline std::string hex_id(char digit, std::size_t length = 64) { return std::string(length, digit); }

class ClientEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("kiv-client-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir_);
    ::setenv("KIV_DISCOVERY_FILE", (dir_ / "api-server.json").c_str(), 1);
    ::setenv("KIV_CONFIG_PROFILES_FILE", (dir_ / "device-profiles.json").c_str(), 1);
    ::unsetenv("KIV_ENDPOINT");
    fake_ = std::make_shared<FakeConnector>();
  }
  void TearDown() override {
    ::unsetenv("KIV_DISCOVERY_FILE");
    ::unsetenv("KIV_CONFIG_PROFILES_FILE");
    std::filesystem::remove_all(dir_);
  }

  // Publishes the local daemon and gives its script.
  FakeDaemon& local() {
    std::ofstream(dir_ / "api-server.json") << R"({"endpoint":")" << kLocal << R"(","instance_id":"x"})";
    return fake_->daemon(kLocal);
  }
  // Saves a profile and gives its daemon's script.
  FakeDaemon& paired(const std::string& name, const std::string& device_id, const std::string& device_name,
                     const std::string& endpoint, const std::string& credential = "s3cret") {
    auto created = store().create(name, {device_id, device_name, endpoint, credential});
    EXPECT_TRUE(created) << created.error().to_string();
    return fake_->daemon(endpoint);
  }
  kiv::profile::ProfileStore store() const { return kiv::profile::ProfileStore(dir_ / "device-profiles.json"); }
  kiv::client::ConnectorPtr connector() const { return fake_; }

  std::filesystem::path dir_;
  std::shared_ptr<FakeConnector> fake_;
};

}  // namespace kiv::testing
