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
constexpr const char* kReview = "Review the permission statuses above before running desktop automation.";

constexpr const char* kLinuxAllClear = "KIV can capture this X display and synthesise input on it.";
constexpr const char* kLinuxRootWarning =
    "Capturing the root window failed although the X server offers the Composite extension; an X connection with "
    "restricted rights can cause this.";
constexpr const char* kLinuxCompositeWarning =
    "The window capture probe did not establish that the X server offers the Composite extension; covered windows "
    "may not be capturable.";
constexpr const char* kLinuxNoServer =
    "Set DISPLAY to a running X server that offers the XTEST extension, then rerun this check.";
constexpr const char* kLinuxNoServerNoComposite =
    "Set DISPLAY to a running X server that offers the XTEST and Composite extensions, then rerun this check.";
constexpr const char* kLinuxEnableComposite =
    "Enable the Composite extension of the X server to capture covered windows, then rerun this check.";
constexpr const char* kLinuxRetry =
    "Retry when the X server answers; a timeout does not establish that a permission is missing.";

PermissionCheckReport check(const std::string& a, const std::string& p, const std::string& s,
                            std::optional<std::string> detail = std::nullopt, const std::string& platform = "linux") {
  return permission_check_from(NativePermissionReport{p, s, std::move(detail), a}, 42, "/usr/bin/kiv", platform);
}

struct Advice {
  std::vector<std::string> warnings;
  std::string recommendation;
};

TEST(Doctor, RecommendationWarningsAndAllOkFollowTheStatusesOnBothPlatforms) {
  struct Case {
    std::string a, p, s;
    bool all_ok;
    Advice macos;
    Advice linux_;
  };
  std::vector<Case> cases{
      {"granted", "granted", "granted", true, {{}, kAllClear}, {{}, kLinuxAllClear}},
      {"granted", "missing", "granted", true, {{kPreflightWarning}, kAllClear}, {{kLinuxRootWarning}, kLinuxAllClear}},
      {"missing", "missing", "missing", false,
       {{}, "Grant Accessibility and Screen Recording to the terminal or app that launches kiv, then rerun this check."},
       {{}, kLinuxNoServerNoComposite}},
      {"missing", "granted", "granted", false,
       {{}, "Grant Accessibility to the terminal or app that launches kiv, then rerun this check."},
       {{}, kLinuxNoServer}},
      {"missing", "missing", "failed", false,
       {{kUnsettledWarning}, "Grant Accessibility to the terminal or app that launches kiv, then rerun this check."},
       {{kLinuxCompositeWarning}, kLinuxNoServer}},
      {"granted", "granted", "missing", false,
       {{}, "Grant Screen Recording to the terminal or app that launches kiv, then rerun this check."},
       {{}, kLinuxEnableComposite}},
      {"timed_out", "granted", "missing", false,
       {{}, "Grant Screen Recording to the terminal or app that launches kiv, then rerun this check."},
       {{}, kLinuxEnableComposite}},
      {"granted", "granted", "failed", false,
       {{kUnsettledWarning},
        "Review the ScreenCaptureKit probe detail and retry; a probe failure does not establish that permission is "
        "missing."},
       {{kLinuxCompositeWarning}, kLinuxEnableComposite}},
      {"failed", "missing", "timed_out", false,
       {{kUnsettledWarning},
        "Retry the ScreenCaptureKit probe; a timeout does not establish that Screen Recording permission is missing."},
       {{kLinuxCompositeWarning}, kLinuxRetry}},
      {"failed", "granted", "granted", false, {{}, kReview}, {{}, kReview}},
      {"timed_out", "missing", "granted", false, {{kPreflightWarning}, kReview}, {{kLinuxRootWarning}, kReview}},
  };
  for (const auto& c : cases) {
    for (const std::string platform : {"macos", "linux"}) {
      SCOPED_TRACE(platform + " A=" + c.a + " P=" + c.p + " S=" + c.s);
      const Advice& advice = platform == "macos" ? c.macos : c.linux_;
      auto report = check(c.a, c.p, c.s, std::nullopt, platform);
      EXPECT_EQ(report.platform, platform);
      EXPECT_EQ(report.all_ok, c.all_ok);
      EXPECT_EQ(report.warnings, advice.warnings);
      EXPECT_EQ(report.recommendation, advice.recommendation);
      if (platform == "linux") {
        for (const std::string& text : report.warnings) {
          for (const char* word : {"Grant", "macOS", "TCC", "CGPreflightScreenCaptureAccess", "ScreenCaptureKit"}) {
            EXPECT_EQ(text.find(word), std::string::npos) << text;
          }
        }
        for (const char* word : {"Grant", "macOS", "TCC", "CGPreflightScreenCaptureAccess", "ScreenCaptureKit"}) {
          EXPECT_EQ(report.recommendation.find(word), std::string::npos) << report.recommendation;
        }
      }
    }
  }
}

// The window capture probe fails, naming the missing extension, on a server
// without Composite; without a display it fails for want of a server.
TEST(Doctor, AServerWithNeitherXtestNorCompositeIsToldToOfferBoth) {
  auto neither = check("missing", "granted", "failed", "the X server offers no Composite extension");
  EXPECT_EQ(neither.recommendation, kLinuxNoServerNoComposite);
  EXPECT_EQ(neither.warnings, std::vector<std::string>{kLinuxCompositeWarning});
  EXPECT_EQ(check("missing", "missing", "failed", "cannot open X display (unset)").recommendation, kLinuxNoServer);
  EXPECT_EQ(check("granted", "granted", "failed", "the X server offers no Composite extension").recommendation,
            kLinuxEnableComposite);
}

TEST(Doctor, JsonShapeIsTheSameOnBothPlatforms) {
  auto keys = [](const std::string& json) {
    std::vector<std::string> out;
    for (std::size_t at = json.find("\n  \""); at != std::string::npos; at = json.find("\n  \"", at + 1)) {
      out.push_back(json.substr(at + 4, json.find('"', at + 4) - at - 4));
    }
    return out;
  };
  auto on_macos = report_json(check("missing", "missing", "failed", "why", "macos"));
  auto on_linux = report_json(check("missing", "missing", "failed", "why", "linux"));
  EXPECT_EQ(keys(on_macos), keys(on_linux));
  EXPECT_EQ(keys(on_linux), (std::vector<std::string>{"platform", "process_id", "executable", "accessibility",
                                                      "screen_recording_preflight", "screen_capture_kit",
                                                      "screen_capture_kit_error", "all_ok", "warnings",
                                                      "recommendation"}));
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
            "recommendation: KIV can capture this X display and synthesise input on it.\n");

  auto unsettled = permission_check_from(NativePermissionReport{"missing", "timed_out", "slow", "missing"}, 7,
                                         std::nullopt, "linux");
  EXPECT_EQ(report_text(unsettled),
            "KIV permission check\n"
            "platform: linux\n"
            "process: 7\n"
            "accessibility: [missing] missing\n"
            "screen recording preflight: [missing] missing\n"
            "screen capture kit probe: [unknown] timed_out\n"
            "screen capture kit detail: slow\n"
            "warning: " + std::string(kLinuxCompositeWarning) + "\n"
            "all ok: false\n"
            "recommendation: " + std::string(kLinuxNoServer) + "\n");
}

TEST(Doctor, JsonReportKeepsTheKeyOrderAndWritesAbsentValuesAsNull) {
  EXPECT_EQ(report_json(permission_check_from(NativePermissionReport{"granted", "granted", std::nullopt, "granted"},
                                              42, std::nullopt, "linux")),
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
            "  \"recommendation\": \"KIV can capture this X display and synthesise input on it.\"\n"
            "}\n");
  auto failed = report_json(check("missing", "missing", "failed", "cannot open X display (unset)"));
  EXPECT_NE(failed.find("  \"screen_capture_kit_error\": \"cannot open X display (unset)\",\n"), std::string::npos);
  EXPECT_NE(failed.find("  \"warnings\": [\n    \"The window capture probe"), std::string::npos);
}

}  // namespace
}  // namespace kiv::cli::commands::doctor
