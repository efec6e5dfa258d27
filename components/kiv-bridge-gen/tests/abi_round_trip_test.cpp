// Values cross the generated C ABI and come back unchanged.

#include <gtest/gtest.h>

#include <limits>

#include "kiv_bridge_echo/kiv_bridge_echo.h"

extern "C" int kiv_echo_from_c(void);

namespace kiv::bridge_echo::native {
int live_counters();  // counters made and not yet released
}  // namespace kiv::bridge_echo::native

namespace {

using kiv::bridge_echo::native::Colour;
using kiv::bridge_echo::native::EchoRecord;
namespace bridge = kiv::bridge_echo::bridge;

EchoRecord full_record() {
  EchoRecord r;
  r.count = std::numeric_limits<std::int64_t>::min();
  r.small = std::numeric_limits<std::int32_t>::max();
  r.big = std::numeric_limits<std::uint64_t>::max();
  r.ratio = -0.25;
  r.flag = true;
  r.colour = Colour::Blue;
  r.text = std::string("nul\0inside", 10);
  r.note = "Grüße 👋 e\u0301";
  r.numbers = {-1, 0, std::numeric_limits<std::int64_t>::max()};
  r.shorts = {std::numeric_limits<std::int32_t>::min(), 7};
  r.doubles = {1.5, -std::numeric_limits<double>::infinity(), 1e300};
  r.flags = {true, false, true, true, false, false, false, false, true};
  for (int i = 0; i < 256; ++i) r.data.push_back(static_cast<std::uint8_t>(i));
  r.words = {"", std::string("\0", 1), "日本語", "tab\there"};
  r.error_message = "failed";
  return r;
}

struct RecordCase {
  const char* name;
  EchoRecord record;
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class EchoRecordRoundTrip : public ::testing::TestWithParam<RecordCase> {};

TEST_P(EchoRecordRoundTrip, ComesBackEqual) {
  const EchoRecord& sent = GetParam().record;
  EXPECT_EQ(bridge::echo_record(sent), sent);
}

EchoRecord with_empty_optional() {
  EchoRecord r;
  r.note = "";  // present and empty is not absent
  return r;
}

EchoRecord with_large_bytes() {
  EchoRecord r;
  r.data.assign(1280 * 800 * 4, 0xab);
  r.data.back() = 1;
  return r;
}

INSTANTIATE_TEST_SUITE_P(Records, EchoRecordRoundTrip,
                         ::testing::Values(RecordCase{"defaults", EchoRecord{}}, RecordCase{"full", full_record()},
                                           RecordCase{"empty_optional", with_empty_optional()},
                                           RecordCase{"large_bytes", with_large_bytes()}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(EchoRoundTrip, OptionalStaysAbsentOrPresent) {
  EchoRecord absent;
  EXPECT_FALSE(bridge::echo_record(absent).note.has_value());
  EXPECT_EQ(bridge::echo_record(with_empty_optional()).note, std::optional<std::string>(""));
}

TEST(EchoRoundTrip, PlainArgumentsArriveInOrder) {
  std::string text("\xF0\x9F\x91\x8B\0z", 6);
  EchoRecord got = bridge::echo_plain(-3, 4, 5, 6.5, true, Colour::Green, text, {"a", "", "c"}, {1, -2}, {0, 255});
  EXPECT_EQ(got.count, -3);
  EXPECT_EQ(got.small, 4);
  EXPECT_EQ(got.big, 5u);
  EXPECT_EQ(got.ratio, 6.5);
  EXPECT_TRUE(got.flag);
  EXPECT_EQ(got.colour, Colour::Green);
  EXPECT_EQ(got.text, text);
  EXPECT_EQ(got.words, (std::vector<std::string>{"a", "", "c"}));
  EXPECT_EQ(got.shorts, (std::vector<std::int32_t>{1, -2}));
  EXPECT_EQ(got.data, (std::vector<std::uint8_t>{0, 255}));
}

TEST(EchoRoundTrip, ScalarResults) {
  EXPECT_EQ(bridge::text_length(std::string("a\0b", 3)), 3);
  EXPECT_EQ(bridge::text_length(""), 0);
  EXPECT_EQ(bridge::next_colour(Colour::Blue), Colour::Red);
  EXPECT_EQ(bridge::next_colour(Colour::Red), Colour::Green);
  // A tag the enum does not name crosses unchanged.
  EXPECT_EQ(static_cast<std::int32_t>(bridge::next_colour(static_cast<Colour>(5))), 5);
  EXPECT_EQ(bridge::make_empty(), kiv::bridge_echo::native::Empty{});
}

TEST(EchoRoundTrip, CallableFromC) { EXPECT_EQ(kiv_echo_from_c(), 0); }

TEST(EchoRoundTrip, AHandleBelongsToItsHolderAndIsReleasedOnce) {
  using kiv::bridge_echo::native::live_counters;
  ASSERT_EQ(live_counters(), 0);
  {
    bridge::Counter counter = bridge::make_counter(5);
    ASSERT_NE(counter.get(), nullptr);
    EXPECT_EQ(bridge::counter_next(counter), 5);
    EXPECT_EQ(bridge::counter_next(counter), 6);
    bridge::Counter moved = std::move(counter);
    EXPECT_EQ(counter.get(), nullptr);
    EXPECT_EQ(bridge::counter_next(moved), 7);  // a call borrows it
    bridge::Counter other = bridge::make_counter(0);
    EXPECT_EQ(live_counters(), 2);
    other = std::move(moved);  // releases the one `other` held
    EXPECT_EQ(live_counters(), 1);
    EXPECT_EQ(bridge::counter_next(other), 8);
    other._free();
    other._free();
    EXPECT_EQ(live_counters(), 0);
  }
  EXPECT_EQ(live_counters(), 0);
  bridge::Counter none;
  EXPECT_EQ(bridge::counter_next(none), -1);  // the native side sees null
  kiv_bridge_echo_Counter_free(nullptr);
}

TEST(BridgeCore, VectorsGrowAndFreeEmptiesThem) {
  KivBridgeVecString words = kiv_bridge_vec_string_new();
  for (int i = 0; i < 100; ++i) kiv_bridge_vec_string_push(&words, kiv_bridge_string_new("x", 1));
  ASSERT_EQ(words.len, 100u);
  EXPECT_EQ(std::string(words.ptr[99].ptr, words.ptr[99].len), "x");
  kiv_bridge_vec_string_free(&words);
  EXPECT_EQ(words.ptr, nullptr);
  EXPECT_EQ(words.len, 0u);

  KivBridgeString text = kiv_bridge_string_new("abc", 3);
  EXPECT_EQ(text.ptr[3], '\0');  // handy for C callers
  kiv_bridge_string_free(&text);
  kiv_bridge_string_free(&text);  // a second free of a released value is harmless
  EXPECT_EQ(text.ptr, nullptr);
}

}  // namespace
