#include "kiv/cli/verbosity.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kiv::cli::verbosity;

struct VerbosityCase {
  const char* name;
  std::vector<std::string> arguments;
  int level;
};

TEST(Verbosity, CountsFlagsOnRawArguments) {
  const std::vector<VerbosityCase> cases = {
      {"double short", {"-vv"}, 2},
      {"after the command", {"devices", "list", "-v", "-v"}, 2},
      {"long and short", {"--verbose", "-vvv"}, 4},
      {"long with a value", {"--verbose=2"}, 0},
      {"mixed short letters", {"-vx"}, 0},
      {"dash alone", {"-"}, 0},
      {"bare letter", {"v"}, 0},
      {"after a double dash", {"invoke", "display.list", "--", "-v"}, 1},
      {"non-UTF-8", {std::string("-v\xff", 3)}, 0},
      {"empty argument", {""}, 0},
      {"other long flag", {"--vv"}, 0},
      {"word verbose", {"verbose"}, 0},
      {"nothing", {}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verbosity(c.arguments), c.level) << c.name;
  }
}

TEST(Verbosity, SaturatesAt255) {
  EXPECT_EQ(verbosity(std::vector<std::string>(300, "-v")), 255);
  EXPECT_EQ(verbosity({std::string(400, 'v').insert(0, "-")}), 255);
}

TEST(Verbosity, LevelNamesAndFilter) {
  EXPECT_EQ(kiv::cli::diagnostics_filter(0), std::nullopt);
  EXPECT_EQ(kiv::cli::diagnostics_filter(1), "off,kiv_cli=info");
  EXPECT_EQ(kiv::cli::diagnostics_filter(2), "off,kiv_cli=debug");
  EXPECT_EQ(kiv::cli::diagnostics_filter(3), "off,kiv_cli=trace");
  EXPECT_EQ(kiv::cli::diagnostics_filter(255), "off,kiv_cli=trace");
}

TEST(ExitStatus, PassesCodesAndReportsErrors) {
  EXPECT_EQ(kiv::cli::exit_status(kiv::cli::CommandResult(0)), 0);
  EXPECT_EQ(kiv::cli::exit_status(kiv::cli::CommandResult(137)), 137);
  testing::internal::CaptureStderr();
  EXPECT_EQ(kiv::cli::exit_status(kiv::cli::CommandResult(kiv::base::err("boom"))), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: boom\n");
}

}  // namespace
