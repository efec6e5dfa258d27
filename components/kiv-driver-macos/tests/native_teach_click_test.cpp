// Teach-click capture against a scripted click watch: the panel's prompt,
// the time-out from Ready, button codes, the moment of the press and the
// failure answers.

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>

#include "kiv/driver_macos/native/bridge.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/platform/fake_platform.hpp"

namespace kiv::driver_macos::native {
namespace {

namespace p = kiv::platform;
using namespace std::chrono_literals;

const NativeTeachClickResponse kTimedOut{0, 0, 0, 0, "timed out waiting for taught click",
                                         "run debug.teachClick again and click the target before timeout_ms expires"};
const NativeTeachClickResponse kNoTap{0, 0, 0, 0, "failed to create teach-click event tap",
                                      "grant Accessibility permission and retry"};

// 2023-11-14T22:13:20.123Z and a little more, which the answer drops.
const auto kSeenAt = std::chrono::system_clock::time_point(1700000000123ms + 900us);

class TeachClick : public ::testing::Test {
 protected:
  void SetUp() override { install_platform(fake); }
  void TearDown() override { install_platform(nullptr); }
  p::FakeClickWatch& watch() { return fake->fake_click_watch(); }

  std::shared_ptr<p::FakePlatform> fake = std::make_shared<p::FakePlatform>();
};

struct ButtonCase {
  int x_button;
  std::int32_t code;
};

class TeachClickButtons : public TeachClick, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(TeachClickButtons, AnswerThePressWithItsButtonCode) {
  watch().answer = std::optional<p::ObservedPress>(p::ObservedPress{{200, 150.5}, GetParam().x_button, kSeenAt});
  auto response = bridge::teach_next_click("Click the target", 5000);
  EXPECT_EQ(response, (NativeTeachClickResponse{200, 150.5, GetParam().code, 1700000000123, std::nullopt, std::nullopt}));
}

// X numbering: 1 left, 2 middle, 3 right, 8 and 9 the side buttons.
INSTANTIATE_TEST_SUITE_P(Buttons, TeachClickButtons,
                         ::testing::Values(ButtonCase{1, 0}, ButtonCase{3, 1}, ButtonCase{2, 2}, ButtonCase{8, 2},
                                           ButtonCase{9, 2}));

struct TimeoutCase {
  const char* name;
  std::uint64_t timeout_ms;
  std::chrono::milliseconds watched;
};

void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.name; }

class TeachClickTimeouts : public TeachClick, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(TeachClickTimeouts, CountFromReadyWithAtLeastOneMillisecond) {
  auto response = bridge::teach_next_click("Click\nthe target\t", GetParam().timeout_ms);
  EXPECT_EQ(response, kTimedOut);
  EXPECT_EQ(watch().prompts, std::vector<std::string>{"Click the target"});
  EXPECT_EQ(watch().timeouts, std::vector<std::chrono::milliseconds>{GetParam().watched});
}

INSTANTIATE_TEST_SUITE_P(
    Timeouts, TeachClickTimeouts,
    ::testing::Values(TimeoutCase{"zero_is_one_millisecond", 0, 1ms}, TimeoutCase{"as_asked", 5000, 5000ms},
                      TimeoutCase{"endless_is_capped", std::numeric_limits<std::uint64_t>::max(), 24h}),
    [](const auto& param) { return std::string(param.param.name); });

struct FailureCase {
  const char* name;
  p::Result<std::optional<p::ObservedPress>> answer;
  NativeTeachClickResponse expected;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class TeachClickFailures : public TeachClick, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TeachClickFailures, AnswerZerosWithTheirTexts) {
  watch().answer = GetParam().answer;
  EXPECT_EQ(bridge::teach_next_click("Click the target", 1000), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, TeachClickFailures,
    ::testing::Values(
        FailureCase{"no_display", p::fail(p::ErrorKind::unavailable, "cannot open X display :9", "set DISPLAY"),
                    kNoTap},
        FailureCase{"presses_cannot_be_watched", p::fail(p::ErrorKind::unsupported, "the X server offers no XInput 2"),
                    kNoTap},
        FailureCase{"panel_closed_without_ready",
                    p::fail(p::ErrorKind::failed, "the teach-click panel was closed before Ready was pressed",
                            "press Ready"),
                    {0, 0, 0, 0, "the teach-click panel was closed before Ready was pressed", "press Ready"}},
        FailureCase{"no_press_in_time", std::optional<p::ObservedPress>(), kTimedOut}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(TeachClickWithoutDesktop, CannotWatch) {
  install_platform(nullptr);
  EXPECT_EQ(bridge::teach_next_click("Click", 10), kNoTap);
}

}  // namespace
}  // namespace kiv::driver_macos::native
