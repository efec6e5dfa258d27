#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv/base/uuid.hpp"

namespace kiv::base {
namespace {

constexpr const char* kCanonical = "0190f5a2-7b3c-7def-8a12-3456789abcde";

TEST(Uuid, ParseAcceptsUsualForms) {
  for (std::string text : {std::string(kCanonical), std::string("0190F5A2-7B3C-7DEF-8A12-3456789ABCDE"),
                           std::string("0190f5a27b3c7def8a123456789abcde"),
                           std::string("{0190f5a2-7b3c-7def-8a12-3456789abcde}"),
                           std::string("urn:uuid:0190f5a2-7b3c-7def-8a12-3456789abcde")}) {
    auto parsed = Uuid::parse(text);
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_EQ(parsed->to_string(), kCanonical) << text;
  }
}

TEST(Uuid, ParseRefusesOtherText) {
  for (std::string text : {"", "xyz", " 0190f5a2-7b3c-7def-8a12-3456789abcde", "0190f5a2-7b3c-7def-8a12-3456789abcde ",
                           "0190f5a2-7b3c-7def-8a12-3456789abcdg", "0190f5a27-b3c-7def-8a12-3456789abcde",
                           "0190f5a2-7b3c-7def-8a12-3456789abcd", "{0190f5a2-7b3c-7def-8a12-3456789abcde",
                           "urn:uuid:0190f5a27b3c7def8a123456789abcde", "0190f5a2+7b3c+7def+8a12+3456789abcde"}) {
    EXPECT_FALSE(Uuid::parse(text).ok()) << text;
  }
}

TEST(Uuid, CanonicalParseTakesOnlyLowerCaseHyphenated) {
  EXPECT_TRUE(Uuid::parse_canonical(kCanonical).ok());
  for (std::string text : {"0190F5A2-7B3C-7DEF-8A12-3456789ABCDE", "0190f5a2-7b3c-7def-8a12-3456789abcdE",
                           "0190f5a27b3c7def8a123456789abcde", "{0190f5a2-7b3c-7def-8a12-3456789abcde}",
                           "urn:uuid:0190f5a2-7b3c-7def-8a12-3456789abcde", "", "xyz"}) {
    EXPECT_FALSE(Uuid::parse_canonical(text).ok()) << text;
  }
}

TEST(Uuid, NilAndFields) {
  auto nil = Uuid::parse("00000000-0000-0000-0000-000000000000");
  ASSERT_TRUE(nil.ok());
  EXPECT_TRUE(nil->is_nil());
  EXPECT_EQ(*nil, Uuid{});
  auto parsed = Uuid::parse(kCanonical);
  ASSERT_TRUE(parsed.ok());
  EXPECT_FALSE(parsed->is_nil());
  EXPECT_EQ(parsed->version(), 7);
  EXPECT_EQ(parsed->variant_bits(), 0b10);
  EXPECT_EQ(Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8")->version(), 1);
}

TEST(Uuid, NewV7CarriesVersionVariantAndTime) {
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  Uuid id = Uuid::new_v7();
  auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_EQ(id.version(), 7);
  EXPECT_EQ(id.variant_bits(), 0b10);
  std::int64_t ms = 0;
  for (int k = 0; k < 6; ++k) ms = ms << 8 | id.bytes[k];
  EXPECT_GE(ms, before);
  EXPECT_LE(ms, after + 1);  // may run one millisecond ahead after a burst
  auto text = id.to_string();
  EXPECT_EQ(text.size(), 36u);
  EXPECT_TRUE(Uuid::parse_canonical(text).ok());
}

TEST(Uuid, NewV7IsStrictlyIncreasingWithinAProcess) {
  std::vector<Uuid> ids;
  ids.reserve(10000);
  for (int k = 0; k < 10000; ++k) ids.push_back(Uuid::new_v7());
  for (std::size_t k = 1; k < ids.size(); ++k) {
    ASSERT_LT(ids[k - 1], ids[k]) << k;
    ASSERT_LT(ids[k - 1].to_string(), ids[k].to_string()) << k;
    ASSERT_EQ(ids[k].version(), 7);
    ASSERT_EQ(ids[k].variant_bits(), 0b10);
  }
}

}  // namespace
}  // namespace kiv::base

namespace {

// Parent and child draw their random bits apart after a fork.
TEST(Uuid, ForkedChildMakesDifferentIds) {
  (void)kiv::base::Uuid::new_v7();  // fill this thread's random pool before forking
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto text = kiv::base::Uuid::new_v7().to_string();
    ssize_t written = ::write(pipe_fds[1], text.data(), text.size());
    ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  auto mine = kiv::base::Uuid::new_v7().to_string();
  std::string theirs(36, '\0');
  ASSERT_EQ(::read(pipe_fds[0], theirs.data(), theirs.size()), 36);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  // Both are made in the millisecond of the last id before the fork.
  EXPECT_NE(mine, theirs);
}

}  // namespace
