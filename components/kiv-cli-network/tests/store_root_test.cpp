#include "kiv/cli_network/store_root.hpp"

#include <gtest/gtest.h>

namespace kiv::cli_network::serve {
namespace {

TEST(StoreRoot, RelativePathsJoinTheWorkingDirectoryWithoutNormalising) {
  struct Case {
    std::optional<std::filesystem::path> given;
    std::filesystem::path expected;
  };
  const std::filesystem::path work = "/work/a";
  for (const Case& c : {Case{std::nullopt, "/work/a/.kiv/store"}, Case{"state", "/work/a/state"},
                        Case{"../s", "/work/a/../s"}, Case{"/var/kiv", "/var/kiv"}, Case{"./x/../y", "/work/a/./x/../y"}}) {
    EXPECT_EQ(store_root(work, c.given).native(), c.expected.native());
  }
}

}  // namespace
}  // namespace kiv::cli_network::serve
