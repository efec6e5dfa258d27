#include <cerrno>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "kiv/base/read_file.hpp"
#include "scratch_dir.hpp"

namespace kiv::base {
namespace {

TEST(ReadWholeFile, GivesTheBytesOrTheSystemError) {
  testing::ScratchDir dir;
  std::string big(200'000, 'x');
  big[100'000] = '\0';
  std::ofstream(dir / "big", std::ios::binary) << big;
  EXPECT_EQ(read_whole_file(dir / "big").value(), big);
  std::ofstream(dir / "empty");
  EXPECT_EQ(read_whole_file(dir / "empty").value(), "");
  EXPECT_EQ(read_whole_file(dir / "missing").error(), ENOENT);
  EXPECT_EQ(read_whole_file(dir.path()).error(), EISDIR);
}

}  // namespace
}  // namespace kiv::base
