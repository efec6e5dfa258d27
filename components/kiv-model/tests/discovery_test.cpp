#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "kiv/discovery.hpp"

namespace kiv::discovery {
namespace {

TEST(DescriptorTest, ReadsObjectAndArrayForms) {
  auto object = Descriptor::from_json(R"( {"instance_id":"i", "endpoint":"unix:///x.sock", "extra":[1]} )");
  ASSERT_TRUE(object) << object.error().to_string();
  EXPECT_EQ(object.value(), (Descriptor{"unix:///x.sock", "i"}));
  auto array = Descriptor::from_json(R"(["unix:///x.sock","id"])");
  ASSERT_TRUE(array);
  EXPECT_EQ(array.value(), (Descriptor{"unix:///x.sock", "id"}));
  EXPECT_EQ((Descriptor{"unix:///x.sock", "id"}).to_json(), R"({"endpoint":"unix:///x.sock","instance_id":"id"})");
}

TEST(DescriptorTest, RefusesByTable) {
  const std::pair<const char*, const char*> table[] = {
      {R"({"endpoint":"unix:///x"})", "missing field `instance_id` at line 1 column 24"},
      {R"({"endpoint":"a","endpoint":"b","instance_id":"i"})", "duplicate field `endpoint` at line 1 column 26"},
      {R"({"endpoint":5,"instance_id":"i"})", "invalid type: integer `5`, expected a string at line 1 column 13"},
      {R"(["a","b","c"])", "invalid length 3, expected struct Descriptor with 2 elements at line 1 column 13"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& [text, message] : table) {
    auto parsed = Descriptor::from_json(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().to_string(), message) << text;
  }
}

class DiscoveryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kiv-discovery-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }
  std::filesystem::path dir_;
};

TEST_F(DiscoveryFileTest, MissingEmptyAndFolder) {
  auto missing = read_descriptor(dir_ / "none.json");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing.value());
  auto empty = read_descriptor(write("empty.json", ""));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind(), DiscoveryError::Kind::InvalidDescriptor);
  EXPECT_EQ(empty.error().to_string().rfind("invalid daemon descriptor " + (dir_ / "empty.json").string() + ": ", 0), 0u);
  auto folder = read_descriptor(dir_);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().to_string(),
            "failed to read daemon descriptor " + dir_.string() + ": Is a directory (os error 21)");
}

TEST_F(DiscoveryFileTest, ResolvePrecedence) {
  auto descriptor = write("d.json", R"({"endpoint":"unix:///d.sock","instance_id":"x"})");
  ::setenv("KIV_DISCOVERY_FILE", descriptor.c_str(), 1);
  ::unsetenv("KIV_ENDPOINT");
  EXPECT_EQ(resolve(std::nullopt).value()->to_string(), "unix:///d.sock");
  ::setenv("KIV_ENDPOINT", "", 1);
  EXPECT_EQ(resolve(std::nullopt).error().to_string(), R"(invalid KIV API endpoint "": invalid KIV API endpoint URI: empty string)");
  EXPECT_EQ(resolve(std::string("http://h:1/")).value()->to_string(), "http://h:1");
  ::setenv("KIV_ENDPOINT", "\xff", 1);
  EXPECT_EQ(resolve(std::nullopt).error().to_string(),
            R"(KIV_ENDPOINT is not valid Unicode: environment variable was not valid unicode: "\xFF")");
  ::unsetenv("KIV_ENDPOINT");
  write("d.json", R"({"endpoint":"https://h:1","instance_id":"a"})");
  EXPECT_EQ(resolve(std::nullopt).error().to_string(),
            R"(invalid KIV API endpoint "https://h:1": unsupported KIV API endpoint scheme: https)");
  ::setenv("KIV_DISCOVERY_FILE", (dir_ / "none.json").c_str(), 1);
  EXPECT_FALSE(resolve(std::nullopt).value());
  ::unsetenv("KIV_DISCOVERY_FILE");
}

}  // namespace
}  // namespace kiv::discovery
