// The sources that authenticated, kept beside the daemon's state.
#include <gtest/gtest.h>

#include "kiv/daemon/known_sources_file.hpp"
#include "test_support.hpp"

namespace {

using namespace kiv::daemon;
using namespace kiv::daemon::testing;

TEST(KnownSourcesFile, KeptAcrossOpensPrivateAndBounded) {
  TempDir dir;
  auto state = dir.path() / "s";
  {
    IoThreads threads;
    auto opened = open_known_sources(threads.io, state);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->unread, "");
    for (std::size_t n = 0; n < kiv::http::KnownSources::kMost + 10; ++n)
      opened->sources->remember("192.0.2." + std::to_string(n), kiv::http::KnownSources::Clock::now() +
                                                                     std::chrono::milliseconds(n));
    // The writes run on the io_context: the last one holds every source kept.
    ASSERT_TRUE(eventually([&] { return read_file(state / "control" / kKnownSourcesFile) == opened->sources->text(); }));
  }
  EXPECT_EQ(mode_of(state / "control" / kKnownSourcesFile), 0600u);
  EXPECT_EQ(mode_of(state / "control"), 0700u);
  IoThreads threads;
  auto reopened = open_known_sources(threads.io, state);
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_EQ(reopened->sources->size(), kiv::http::KnownSources::kMost);
  EXPECT_TRUE(reopened->sources->known("192.0.2.1033"));
  EXPECT_FALSE(reopened->sources->known("192.0.2.0"));
}

TEST(KnownSourcesFile, AFileOthersCouldReadOrWriteIsNotTaken) {
  TempDir dir;
  auto state = dir.path() / "s";
  std::filesystem::create_directories(state / "control");
  auto file = state / "control" / kKnownSourcesFile;
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  write_file(file, std::to_string(now.count()) + " 192.0.2.1\n");
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::others_write);
  IoThreads threads;
  auto opened = open_known_sources(threads.io, state);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_NE(opened->unread.find("run chmod"), std::string::npos) << opened->unread;
  EXPECT_FALSE(opened->sources->known("192.0.2.1"));
  // The next change replaces it, private.
  opened->sources->remember("192.0.2.2");
  ASSERT_TRUE(eventually([&] { return read_file(file).ends_with(" 192.0.2.2\n"); }));
  EXPECT_EQ(mode_of(file), 0600u);
}

}  // namespace
