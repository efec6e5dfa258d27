#include <gtest/gtest.h>

#include <string>

#include "kiv/resource.hpp"

namespace kiv::resource {
namespace {

const std::string kUpper64(64, 'A');

TEST(DeviceIdTest, ParsesAndRefusesByTable) {
  auto upper = DeviceId::from_str(kUpper64);
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->str(), std::string(64, 'a'));
  EXPECT_EQ(upper->short_form(), std::string(12, 'a'));

  const std::string bad[] = {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g",
                             std::string(63, 'a') + "-", " " + std::string(63, 'a')};
  for (const auto& text : bad) {
    auto parsed = DeviceId::from_str(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().to_string(), "Device ID must be exactly 64 hexadecimal characters");
  }
}

TEST(RunIdTest, HyphenatedUuidIsRefusedPlainOneParses) {
  auto hyphenated = RunId::from_str("0190b2c4-1d2e-7f00-8a9b-0123456789AB");
  ASSERT_FALSE(hyphenated);
  EXPECT_EQ(hyphenated.error().to_string(), "Run ID must be exactly 32 hexadecimal characters");
  auto plain = RunId::from_str("0190b2c41d2e7f008a9b0123456789AB");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->str(), "0190b2c41d2e7f008a9b0123456789ab");
}

TEST(RunnerIdTest, WireIdsUseTheRunnerWord) {
  auto bad = RunnerId::from_wire(std::string(63, 'a'));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "Runner ID must be exactly 64 hexadecimal characters");
  EXPECT_EQ(RunnerId::from_wire(kUpper64)->str(), std::string(64, 'a'));
}

TEST(RunnerClassIdTest, WhiteSpaceAnywhereIsRefused) {
  EXPECT_EQ(RunnerClassId::from_str("kiv.core.local")->str(), "kiv.core.local");
  EXPECT_EQ(RunnerClassId::from_str("Kiv.Core")->str(), "Kiv.Core");
  for (std::string text : {std::string(), std::string("a b"), std::string("a\u00a0b"), std::string("a\u3000"), std::string("\t")}) {
    auto parsed = RunnerClassId::from_str(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().to_string(), "RunnerClass ID must not be empty or contain whitespace");
  }
}

TEST(SelectorTest, NormalisesAndParsesPrefixes) {
  EXPECT_EQ(normalize_prefix("  AB-cd-EF  "), "abcdef");
  EXPECT_EQ(normalize_prefix("---"), "");
  EXPECT_EQ(normalize_prefix("\u00a0A b\u2003"), "a b");
  for (std::string text : {"   ", "-", "xyz", "a b"}) {
    auto parsed = RunSelector::parse(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().to_string(), "Run selector must be a non-empty hexadecimal ID prefix");
  }
  EXPECT_EQ(RunnerSelector::parse("0A1B-")->prefix, "0a1b");
  EXPECT_EQ(RunnerSelector::parse("zz").error().to_string(), "Runner selector must be a non-empty hexadecimal ID prefix");
  EXPECT_EQ(RunSelector::parse(std::string(100, 'f'))->prefix, std::string(100, 'f'));

  auto long_device = DeviceSelector::parse_id(std::string(65, 'a'));
  ASSERT_FALSE(long_device);
  EXPECT_EQ(long_device.error().to_string(), "Device selector must be a non-empty hexadecimal ID prefix");
  std::string hyphenated;
  for (int k = 0; k < 64; ++k) hyphenated += k ? "-a" : "a";
  auto with_hyphens = DeviceSelector::parse_id(hyphenated);
  ASSERT_TRUE(with_hyphens);
  EXPECT_EQ(*with_hyphens->id_prefix, std::string(64, 'a'));
  EXPECT_FALSE(with_hyphens->name);
}

TEST(SelectorTest, MatchesWireIdsAndExactNames) {
  DeviceSelector by_prefix{"ab", std::nullopt};
  EXPECT_TRUE(by_prefix.matches_wire("AB12", ""));
  EXPECT_TRUE(by_prefix.matches_wire("a-b12", ""));
  EXPECT_FALSE(by_prefix.matches_wire("1ab", ""));
  DeviceSelector by_name = DeviceSelector::by_name("Box");
  EXPECT_TRUE(by_name.matches_wire("ff", "Box"));
  EXPECT_FALSE(by_name.matches_wire("ff", "box"));
  DeviceSelector both{"ab", "Box"};
  EXPECT_FALSE(both.matches_wire("ab", "other"));
  EXPECT_TRUE(DeviceSelector{}.matches_wire("anything", "any"));

  auto id = DeviceId::from_str("AB" + std::string(62, '0'));
  EXPECT_TRUE(by_prefix.matches(*id, ""));
  EXPECT_FALSE(DeviceSelector({"ac", std::nullopt}).matches(*id, ""));

  RunSelector run{"0a"};
  EXPECT_TRUE(run.matches_wire("0A-ff"));
  EXPECT_FALSE(run.matches_wire("a0"));
}

}  // namespace
}  // namespace kiv::resource
