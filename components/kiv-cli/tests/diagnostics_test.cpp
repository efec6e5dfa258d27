#include "kiv/base/diagnostics.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "kiv/cli/verbosity.hpp"

namespace {

namespace diag = kiv::base::diag;

// Installation is once per process; CTest runs each test in its own.
TEST(Diagnostics, FilterPassesOnlyTheCliTargetsAtTheLevel) {
  ASSERT_TRUE(diag::install(*kiv::cli::diagnostics_filter(2), diag::WriterOptions{false}));
  EXPECT_FALSE(diag::install("trace"));

  struct Case {
    diag::Level level;
    const char* target;
    bool enabled;
  };
  const Case cases[] = {
      {diag::Level::Error, "kiv_cli", true},
      {diag::Level::Debug, "kiv_cli::commands::plugin", true},
      {diag::Level::Trace, "kiv_cli::commands::plugin", false},
      {diag::Level::Error, "kiv_base::json", false},
      {diag::Level::Error, "h2::codec", false},
      {diag::Level::Info, "kiv", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(diag::enabled(c.level, c.target), c.enabled) << c.target << " " << static_cast<int>(c.level);
  }

  testing::internal::CaptureStderr();
  diag::emit(diag::Level::Debug, "kiv_cli::dispatch", "dispatching");
  diag::emit(diag::Level::Trace, "kiv_cli::dispatch", "hidden");
  diag::emit(diag::Level::Error, "other", "hidden");
  std::string written = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(written, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z DEBUG dispatching\n)")))
      << written;
}

TEST(Diagnostics, NothingIsWrittenBeforeInstallation) {
  kiv::cli::init_diagnostics(0);
  EXPECT_FALSE(diag::enabled(diag::Level::Error, "kiv_cli"));
  testing::internal::CaptureStderr();
  diag::emit(diag::Level::Error, "kiv_cli", "hidden");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
