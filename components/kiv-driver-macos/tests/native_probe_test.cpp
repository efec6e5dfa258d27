// kiv-native-probe from the outside: a JSON request in, one JSON line out,
// exit 2 on bad usage; with and without an X desktop.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "native_png_fixtures.hpp"
#include "x_desktop.hpp"

namespace kiv::driver_macos::native {
namespace {

using nlohmann::json;

struct ProbeRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// Runs the probe without DISPLAY in its environment, `input` on its stdin.
ProbeRun runProbeWithoutDisplay(const std::vector<std::string>& args, const std::string& input = "") {
  int in_pipe[2];
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
    return {};
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry)
    if (std::strncmp(*entry, "DISPLAY=", 8) != 0) environment.emplace_back(*entry);
  std::vector<char*> argv{const_cast<char*>(KIV_NATIVE_PROBE)};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // Small texts: they fit the pipes, so writing first cannot block.
  if (!input.empty() && ::write(in_pipe[1], input.data(), input.size()) < 0) ADD_FAILURE() << "cannot feed the probe";
  ::close(in_pipe[1]);
  ProbeRun run;
  run.out = readAll(out_pipe[0]);  // small outputs: stderr fits its pipe meanwhile
  run.err = readAll(err_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The one compact JSON line of a successful run.
json responseOf(const ProbeRun& run) {
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
  return json::parse(run.out, nullptr, false);
}

TEST(NativeProbe, VisualRowsOfAMissingFileIsAnAnswerNotAFailure) {
  auto response = responseOf(runProbeWithoutDisplay(
      {"find_visual_rows",
       R"({"image_path":"/nope.png","crop_enabled":false,"crop_x":0,"crop_y":0,"crop_width":0,"crop_height":0})"}));
  ASSERT_TRUE(response.is_object());
  EXPECT_EQ(response["error_message"], "could not load image for visual row detection at /nope.png");
  EXPECT_EQ(response["recovery_hint"], "verify the image artifact path exists and is readable");
  for (const char* zero : {"image_width", "image_height", "analysis_strip_x", "analysis_strip_y",
                           "analysis_strip_width", "analysis_strip_height"})
    EXPECT_EQ(response[zero], 0) << zero;
  for (const char* list : {"row_indices", "x_values", "y_values", "width_values", "height_values", "peak_densities"})
    EXPECT_EQ(response[list], json::array()) << list;
}

TEST(NativeProbe, RepeatedCallsPrintOneAnswer) {
  auto response = responseOf(runProbeWithoutDisplay(
      {"--repeat", "3", "find_visual_rows",
       R"({"image_path":"/nope.png","crop_enabled":false,"crop_x":0,"crop_y":0,"crop_width":0,"crop_height":0})"}));
  ASSERT_TRUE(response.is_object());
  EXPECT_EQ(response["error_message"], "could not load image for visual row detection at /nope.png");
}

TEST(NativeProbe, TextRecognitionOfAMissingFileAnswersWithItsEmptyColumns) {
  auto response = responseOf(runProbeWithoutDisplay(
      {"find_ocr_text",
       R"({"image_path":"/nope.png","query":"Login","exact":false,"case_sensitive":false,"max_observations":256,)"
       R"("custom_words":["kiv"],"recognition_languages":["en-US"],"crop_enabled":false,"crop_x":0,"crop_y":0,)"
       R"("crop_width":0,"crop_height":0})"}));
  ASSERT_TRUE(response.is_object());
  EXPECT_EQ(response["error_message"], "could not load image for OCR at /nope.png");
  EXPECT_EQ(response["recovery_hint"], "verify the image artifact path exists and is readable");
  EXPECT_EQ(response["ocr_scale_factor"], 1.0);
  for (const char* list : {"match_indices", "texts", "confidences", "x_values", "y_values", "width_values", "height_values"})
    EXPECT_EQ(response[list], json::array()) << list;
}

TEST(NativeProbe, VisualRowsOfABandPrintsTheRowAndLeavesOutAbsentFailureFields) {
  image_fixtures::FixtureDirectory dir;
  ASSERT_TRUE(image_fixtures::Canvas(1000, 300, image_fixtures::kWhite)
                  .fillRect(0, 100, 1000, 40, image_fixtures::kRed)
                  .writePng(dir / "rows.png"));
  json request{{"image_path", (dir / "rows.png").string()},
               {"crop_enabled", true},
               {"crop_x", 100},
               {"crop_y", 50},
               {"crop_width", 800},
               {"crop_height", 200}};
  auto response = responseOf(runProbeWithoutDisplay({"find_visual_rows", request.dump()}));
  ASSERT_TRUE(response.is_object());
  EXPECT_FALSE(response.contains("error_message"));
  EXPECT_FALSE(response.contains("recovery_hint"));
  EXPECT_EQ(response["crop_x"], 100);
  EXPECT_EQ(response["analysis_strip_x"], 16);
  EXPECT_EQ(response["y_values"], json::array({91}));
  EXPECT_EQ(response["peak_densities"], json::array({1.0}));
}

TEST(NativeProbe, ABareIntegerResultPrintsAsOne) {
  auto run = runProbeWithoutDisplay({"running_application_pid", R"({"bundle_id":"no.such.app"})"});
  auto response = responseOf(run);
  EXPECT_TRUE(response.is_number_integer()) << run.out;
}

TEST(NativeProbe, ReadsTheRequestFromStandardInputForDash) {
  auto response = responseOf(runProbeWithoutDisplay(
      {"find_visual_rows", "-"},
      R"({"image_path":"/nope.png","crop_enabled":true,"crop_x":1,"crop_y":2,"crop_width":3,"crop_height":4})"));
  EXPECT_EQ(response["image_path"], "/nope.png");
  EXPECT_EQ(response["crop_height"], 4);
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* says;  // part of the message on stderr
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class NativeProbeUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(NativeProbeUsage, ExitsTwoWithAClearMessageAndPrintsNothing) {
  auto run = runProbeWithoutDisplay(GetParam().args);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NativeProbeUsage,
    ::testing::Values(UsageCase{"no_operation", {}, "usage: kiv-native-probe [--repeat N] OP"},
                      UsageCase{"unknown_operation", {"no_such_op", "{}"}, "unknown operation no_such_op"},
                      UsageCase{"bad_json", {"list_windows", "{bad"}, "not valid JSON"},
                      UsageCase{"not_an_object", {"list_windows", "[1]"}, "must be a JSON object"},
                      UsageCase{"missing_field", {"list_windows", R"({"limit":1})"}, "missing field \"app_filter\""},
                      UsageCase{"unknown_field", {"list_displays", R"({"limit":1})"}, "unknown field \"limit\""},
                      UsageCase{"wrong_type",
                                {"press_keys_foreground", R"({"key_codes":[1,"a"]})"},
                                "field \"key_codes\" must be an array of 32-bit signed integers"},
                      UsageCase{"out_of_range",
                                {"press_key_foreground", R"({"key_code":4294967296})"},
                                "field \"key_code\" must be a 32-bit signed integer"},
                      UsageCase{"bad_base64",
                                {"find_ocr_text_rgba", R"({"image_width":1,"image_height":1,"rgba_bytes":"%%%"})"},
                                "field \"rgba_bytes\" must be Base64 text"},
                      UsageCase{"too_many_arguments", {"list_displays", "{}", "{}"}, "usage:"},
                      UsageCase{"zero_repeats", {"--repeat", "0", "list_displays"}, "--repeat wants a positive count"},
                      UsageCase{"repeat_not_a_number", {"--repeat", "2x", "list_displays"}, "--repeat wants"},
                      UsageCase{"repeat_without_operation", {"--repeat", "2"}, "usage:"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(NativeProbe, ListsTheDisplayOfAPrivateXvfb) {
  kiv::test::DesktopOptions options;
  options.window_manager = false;
  kiv::test::XDesktop desktop(options);
  auto run = desktop.run({KIV_NATIVE_PROBE, "list_displays"});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  auto response = json::parse(run.out, nullptr, false);
  ASSERT_TRUE(response.is_object()) << run.out;
  if (response.contains("error_message") &&
      response["error_message"].get<std::string>().find("not available yet") != std::string::npos)
    GTEST_SKIP() << "list_displays is not written yet";
  EXPECT_FALSE(response.contains("error_message")) << run.out;
  EXPECT_EQ(response["bounds_x_values"], json::array({0}));
  EXPECT_EQ(response["bounds_y_values"], json::array({0}));
  EXPECT_EQ(response["bounds_width_values"], json::array({1280}));
  EXPECT_EQ(response["bounds_height_values"], json::array({800}));
  EXPECT_EQ(response["main_flags"], json::array({true}));
  EXPECT_EQ(response["scale_factors"], json::array({1.0}));
}

}  // namespace
}  // namespace kiv::driver_macos::native
