// teach_next_click through the bridge on a private X desktop, as a caller
// sees it: the probe answers what xdotool clicked after pressing Ready.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "x_desktop.hpp"

namespace kiv::driver_macos::native {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct ProbeCase {
  const char* name;
  std::uint64_t timeout_ms;
  std::vector<std::string> click;  // xdotool arguments after Ready; none for no click
  json expected;                   // without captured_at_unix_ms
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class TeachClickProbe : public ::testing::TestWithParam<ProbeCase> {
 protected:
  static kiv::test::DesktopOptions bare() {
    kiv::test::DesktopOptions options;
    options.window_manager = false;
    return options;
  }
  kiv::test::XDesktop desktop{bare()};
};

TEST_P(TeachClickProbe, AnswersTheClickAfterReady) {
  const auto& c = GetParam();
  auto out = desktop.directory() / "answer.json";
  json request{{"prompt", "Click\nthe target"}, {"timeout_ms", c.timeout_ms}};
  auto probe = desktop.spawn({KIV_NATIVE_PROBE, "teach_next_click", request.dump()}, out);
  auto panel = desktop.run({"xdotool", "search", "--sync", "--name", "KIV Teach Click"});
  ASSERT_EQ(panel.exit_code, 0);
  auto window = std::to_string(std::stoul(panel.out));
  ASSERT_EQ(desktop.run({"xdotool", "mousemove", "--window", window, "294", "104", "click", "1"}).exit_code, 0);
  if (!c.click.empty()) {
    std::vector<std::string> click{"xdotool"};
    click.insert(click.end(), c.click.begin(), c.click.end());
    ASSERT_EQ(desktop.run(click).exit_code, 0);
  }
  ASSERT_EQ(probe.wait(30s), 0);
  std::ifstream file(out);
  std::stringstream text;
  text << file.rdbuf();
  auto answer = json::parse(text.str(), nullptr, false);
  ASSERT_TRUE(answer.is_object()) << text.str();
  if (c.expected.contains("error_message")) {
    EXPECT_EQ(answer["captured_at_unix_ms"], 0);
  } else {
    EXPECT_GT(answer["captured_at_unix_ms"].get<std::int64_t>(), 0);
  }
  answer.erase("captured_at_unix_ms");
  EXPECT_EQ(answer, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, TeachClickProbe,
    ::testing::Values(
        ProbeCase{"right_button", 5000, {"mousemove", "200", "150", "click", "3"},
                  {{"x", 200.0}, {"y", 150.0}, {"button_code", 1}}},
        ProbeCase{"middle_button", 5000, {"mousemove", "200", "150", "click", "2"},
                  {{"x", 200.0}, {"y", 150.0}, {"button_code", 2}}},
        ProbeCase{"no_click_within_zero", 0, {},
                  {{"x", 0.0},
                   {"y", 0.0},
                   {"button_code", 0},
                   {"error_message", "timed out waiting for taught click"},
                   {"recovery_hint", "run debug.teachClick again and click the target before timeout_ms expires"}}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kiv::driver_macos::native
