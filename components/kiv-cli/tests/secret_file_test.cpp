#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "kiv/cli/secret_file.hpp"

namespace kiv::cli {
namespace {

class SecretFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kiv-secret-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& content) {
    auto path = dir_ / "secret";
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  std::filesystem::path dir_;
};

TEST_F(SecretFileTest, OneTrailingLineBreakIsRemoved) {
  const std::pair<std::string, std::string> cases[] = {
      {"tok", "tok"},       {"tok\n", "tok"},   {"tok\r\n", "tok"}, {"tok\n\n", "tok\n"},
      {"tok\r", "tok\r"},   {" tok \n", " tok "}, {"", ""},         {"\n", ""},
      {std::string(65536, 'x'), std::string(65536, 'x')},
  };
  for (const auto& [content, secret] : cases) {
    auto read = read_secret_file("token", write(content));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read.value(), secret) << content.substr(0, 8);
  }
}

TEST_F(SecretFileTest, FailuresNameTheKindAndPathButNeverTheContent) {
  auto big = read_secret_file("credential", write("hidden" + std::string(65531, 'x')));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "failed to read credential file " + (dir_ / "secret").string() + ": more than 65536 bytes");

  auto folder = read_secret_file("token", dir_.string());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "failed to read token file " + dir_.string() + ": Is a directory (os error 21)");

  auto missing = read_secret_file("token", (dir_ / "none").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "failed to read token file " + (dir_ / "none").string() + ": No such file or directory (os error 2)");

  auto not_text = read_secret_file("token", write("hidden\xff"));
  ASSERT_FALSE(not_text);
  EXPECT_EQ(not_text.error().find("hidden"), std::string::npos);
  EXPECT_TRUE(not_text.error().ends_with(": the content is not valid UTF-8"));
}

}  // namespace
}  // namespace kiv::cli
