// The doctor's report: warnings, recommendation and all-ok from the probe's
// statuses, and its text and JSON forms.

#include <gtest/gtest.h>

#include "kiv/cli/commands/doctor.hpp"

namespace kiv::cli::commands::doctor {
namespace {

using kiv::driver_macos::native::permission::NativePermissionReport;

constexpr const char* kAllClear = "KIV has the macOS permissions needed for capture and AX-backed automation.";
constexpr const char* kPreflightWarning =
    "CGPreflightScreenCaptureAccess reports missing, but the ScreenCaptureKit probe works; this can happen when the "
    "launch host owns TCC attribution.";
constexpr const char* kUnsettledWarning =
    "The ScreenCaptureKit probe did not establish a permission result; the current Screen Recording grant may be "
    "unchanged.";

PermissionCheckReport check(const std::string& a, const std::string& p, const std::string& s,
                            std::optional<std::string> detail = std::nullopt) {
  return permission_check_from(NativePermissionReport{p, s, std::move(detail), a}, 42, "/usr/bin/kiv");
}

TEST(Doctor, RecommendationWarningsAndAllOkFollowTheStatuses) {
  struct Case {
    std::string a, p, s;
    bool all_ok;
    std::vector<std::string> warnings;
    std::string recommendation;
  };
  std::vector<Case> cases{
      {"granted", "granted", "granted", true, {}, kAllClear},
      {"granted", "missing", "granted", true, {kPreflightWarning}, kAllClear},
      {"missing", "missing", "missing", false, {},
       "Grant Accessibility and Screen Recording to the terminal or app that launches kiv, then rerun this check."},
      {"missing", "granted", "granted", false, {},
       "Grant Accessibility to the terminal or app that launches kiv, then rerun this check."},
      {"missing", "missing", "failed", false, {kUnsettledWarning},
       "Grant Accessibility to the terminal or app that launches kiv, then rerun this check."},
      {"granted", "granted", "missing", false, {},
       "Grant Screen Recording to the terminal or app that launches kiv, then rerun this check."},
      {"timed_out", "granted", "missing", false, {},
       "Grant Screen Recording to the terminal or app that launches kiv, then rerun this check."},
      {"granted", "granted", "failed", false, {kUnsettledWarning},
       "Review the ScreenCaptureKit probe detail and retry; a probe failure does not establish that permission is "
       "missing."},
      {"failed", "missing", "timed_out", false, {kUnsettledWarning},
       "Retry the ScreenCaptureKit probe; a timeout does not establish that Screen Recording permission is missing."},
      {"failed", "granted", "granted", false, {},
       "Review the permission statuses above before running desktop automation."},
      {"timed_out", "missing", "granted", false, {kPreflightWarning},
       "Review the permission statuses above before running desktop automation."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("A=" + c.a + " P=" + c.p + " S=" + c.s);
    auto report = check(c.a, c.p, c.s);
    EXPECT_EQ(report.platform, "linux");
    EXPECT_EQ(report.all_ok, c.all_ok);
    EXPECT_EQ(report.warnings, c.warnings);
    EXPECT_EQ(report.recommendation, c.recommendation);
  }
}

TEST(Doctor, StatusLines) {
  EXPECT_EQ(status_line("granted"), "[ok] granted");
  EXPECT_EQ(status_line("missing"), "[missing] missing");
  EXPECT_EQ(status_line("timed_out"), "[unknown] timed_out");
  EXPECT_EQ(status_line("failed"), "[unknown] failed");
}

TEST(Doctor, TextReportListsEveryLineInOrder) {
  EXPECT_EQ(report_text(check("granted", "granted", "granted")),
            "KIV permission check\n"
            "platform: linux\n"
            "process: 42\n"
            "executable: /usr/bin/kiv\n"
            "accessibility: [ok] granted\n"
            "screen recording preflight: [ok] granted\n"
            "screen capture kit probe: [ok] granted\n"
            "all ok: true\n"
            "recommendation: KIV has the macOS permissions needed for capture and AX-backed automation.\n");

  auto unsettled = permission_check_from(NativePermissionReport{"missing", "timed_out", "slow", "missing"}, 7,
                                         std::nullopt);
  EXPECT_EQ(report_text(unsettled),
            "KIV permission check\n"
            "platform: linux\n"
            "process: 7\n"
            "accessibility: [missing] missing\n"
            "screen recording preflight: [missing] missing\n"
            "screen capture kit probe: [unknown] timed_out\n"
            "screen capture kit detail: slow\n"
            "warning: " + std::string(kUnsettledWarning) + "\n"
            "all ok: false\n"
            "recommendation: Grant Accessibility to the terminal or app that launches kiv, then rerun this check.\n");
}

TEST(Doctor, JsonReportKeepsTheKeyOrderAndWritesAbsentValuesAsNull) {
  EXPECT_EQ(report_json(permission_check_from(NativePermissionReport{"granted", "granted", std::nullopt, "granted"},
                                              42, std::nullopt)),
            "{\n"
            "  \"platform\": \"linux\",\n"
            "  \"process_id\": 42,\n"
            "  \"executable\": null,\n"
            "  \"accessibility\": \"granted\",\n"
            "  \"screen_recording_preflight\": \"granted\",\n"
            "  \"screen_capture_kit\": \"granted\",\n"
            "  \"screen_capture_kit_error\": null,\n"
            "  \"all_ok\": true,\n"
            "  \"warnings\": [],\n"
            "  \"recommendation\": \"KIV has the macOS permissions needed for capture and AX-backed automation.\"\n"
            "}\n");
  auto failed = report_json(check("missing", "missing", "failed", "cannot open X display (unset)"));
  EXPECT_NE(failed.find("  \"screen_capture_kit_error\": \"cannot open X display (unset)\",\n"), std::string::npos);
  EXPECT_NE(failed.find("  \"warnings\": [\n    \"The ScreenCaptureKit probe"), std::string::npos);
}

}  // namespace
}  // namespace kiv::cli::commands::doctor
