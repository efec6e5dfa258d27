// Reading observed accessibility paths, for each operation's wording.

#include <gtest/gtest.h>

#include "native/ax_path.hpp"

namespace kiv::driver_macos::native {
namespace {

using Positions = std::vector<std::int64_t>;

TEST(AxObservedPath, ReadsPositionsAfterTheRoot) {
  struct Case {
    std::string path;
    Positions positions;
  };
  const Case cases[] = {
      {"0", {}},
      {"0.2", {2}},
      {"0.3.0.17", {3, 0, 17}},
      {".0..2.", {2}},
      {"0.+2", {2}},
      {"0.-0", {0}},
      {"0.007", {7}},
      {"0.9223372036854775807", {9223372036854775807}},
  };
  for (const auto& c : cases) {
    auto parsed = axObservedPathIndices(c.path, kAxFocusWording);
    ASSERT_TRUE(std::holds_alternative<Positions>(parsed)) << c.path;
    EXPECT_EQ(std::get<Positions>(parsed), c.positions) << c.path;
  }
}

TEST(AxObservedPath, RefusesPathsWithTheOperationsWording) {
  struct Case {
    std::string path;
    AxPathWording wording;
    std::string message;
    std::string recovery;
  };
  const Case cases[] = {
      {"1.2", kAxFocusWording, "AX focus path must begin with 0; got 1.2",
       "capture a fresh AX tree and retry the focus request"},
      {"", kAxFocusWording, "AX focus path must begin with 0; got ", "capture a fresh AX tree and retry the focus request"},
      {"...", kAxActionWording, "AX action path must begin with 0; got ...", "capture a fresh AX tree and retry the action"},
      {"00.1", kAxActionWording, "AX action path must begin with 0; got 00.1", "capture a fresh AX tree and retry the action"},
      {"1", kAxInspectionWording, "AX inspection path must begin with 0; got 1",
       "capture a fresh AX tree and retry the inspection"},
      {"0.a", kAxFocusWording, "AX focus path segment a at offset 0 is not a non-negative integer",
       "capture a fresh AX tree and retry the focus request"},
      {"0.-1", kAxFocusWording, "AX focus path segment -1 at offset 0 is not a non-negative integer",
       "capture a fresh AX tree and retry the focus request"},
      {"0.1..2.x3", kAxActionWording, "AX action path segment x3 at offset 2 is not a non-negative integer",
       "capture a fresh AX tree and retry the action"},
      {"0.+", kAxInspectionWording, "AX inspection path segment + at offset 0 is not a non-negative integer",
       "capture a fresh AX tree and retry the inspection"},
      {"0.1 ", kAxFocusWording, "AX focus path segment 1  at offset 0 is not a non-negative integer",
       "capture a fresh AX tree and retry the focus request"},
      {"0.9223372036854775808", kAxFocusWording,
       "AX focus path segment 9223372036854775808 at offset 0 is not a non-negative integer",
       "capture a fresh AX tree and retry the focus request"},
  };
  for (const auto& c : cases) {
    auto parsed = axObservedPathIndices(c.path, c.wording);
    ASSERT_TRUE(std::holds_alternative<AxPathResolutionFailure>(parsed)) << c.path;
    EXPECT_EQ(std::get<AxPathResolutionFailure>(parsed), (AxPathResolutionFailure{c.message, c.recovery})) << c.path;
  }
}

}  // namespace
}  // namespace kiv::driver_macos::native
