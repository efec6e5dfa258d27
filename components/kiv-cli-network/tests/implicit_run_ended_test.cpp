// The warning of a command whose implicit Run had already ended.
#include <gtest/gtest.h>

#include "kiv/cli_network/plugin/implicit_run_ended.hpp"

namespace {

using kiv::cli_network::plugin::implicit_run_ended;
using namespace std::chrono_literals;

TEST(ImplicitRunEndedTest, SaysWhenAndWhetherTheLeaseLapsed) {
  const kiv::runs::Timestamp at{1797521527, 5};  // 2026-12-17 15:32:07 UTC
  struct Case {
    std::string phase;
    std::optional<kiv::runs::Timestamp> completed_at;
    std::chrono::steady_clock::duration unrenewed;
    std::string text;
  };
  const Case cases[] = {
      {"failed", at, 47200ms,
       "the implicit Run r1 had already ended (failed) at 2026-12-17 15:32:07 UTC: its 30 s lease lapsed while this "
       "process went 47 s without renewing it (was it stopped?)"},
      // Renewed in time: someone else ended it, the lease did not.
      {"failed", at, 10s, "the implicit Run r1 had already ended (failed) at 2026-12-17 15:32:07 UTC"},
      {"canceled", at, 47s, "the implicit Run r1 had already ended (canceled) at 2026-12-17 15:32:07 UTC"},
      {"failed", std::nullopt, 0s, "the implicit Run r1 had already ended (failed)"},
  };
  for (const auto& one : cases)
    EXPECT_EQ(implicit_run_ended("r1", one.phase, one.completed_at, 30s, one.unrenewed), one.text);
}

}  // namespace
