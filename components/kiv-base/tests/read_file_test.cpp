#include <cerrno>
#include <fstream>
#include <string>

#include <sys/stat.h>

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
  EXPECT_EQ(read_whole_file(dir / "missing").error().system_error, ENOENT);
  EXPECT_EQ(read_whole_file(dir.path()).error().system_error, EISDIR);
}

// A FIFO with no writer would hold a blocking open for good; a device
// would give bytes without end.
TEST(ReadWholeFile, RefusesWhatIsNotARegularFile) {
  testing::ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const std::filesystem::path& path : {dir / "fifo", std::filesystem::path("/dev/zero")}) {
    auto read = read_whole_file(path);
    ASSERT_FALSE(read.ok()) << path;
    EXPECT_EQ(read.error().kind, ReadFileError::Kind::NotRegularFile) << path;
    EXPECT_EQ(read.error().to_string(), "it is not a regular file");
  }
}

}  // namespace
}  // namespace kiv::base
