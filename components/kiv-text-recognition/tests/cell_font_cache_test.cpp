// The cell fonts kept in the user's cache file: a process takes them from
// there when the font files are those they were learnt from, and reads the
// files again (giving the very fonts a fresh read gives) when the cache is
// stale, damaged, another user's, open to others' writing, a link, or
// cannot be written at all.

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "glyphs/cell_font_cache.hpp"
#include "glyphs/cell_fonts.hpp"

namespace kiv::text_recognition {
namespace {

namespace fs = std::filesystem;

// Three of the installed fonts in a folder of their own, and a cache file
// beside it.
class CellFontCache : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kiv-cell-font-cache-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "fonts");
    const std::vector<std::pair<std::string, std::string>> fonts{
        {"6x13.pcf.gz", "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1"},
        {"7x14.pcf.gz", "-misc-fixed-medium-r-normal--14-130-75-75-c-70-iso10646-1"},
        {"9x15.pcf.gz", "-misc-fixed-medium-r-normal--15-140-75-75-c-90-iso10646-1"}};
    std::ofstream list(root_ / "fonts" / "fonts.dir");
    list << fonts.size() << "\n";
    for (const auto& [file, name] : fonts) {
      const fs::path installed = fs::path(kCellFontFolder) / file;
      if (!fs::exists(installed)) GTEST_SKIP() << "no " << installed;
      fs::copy_file(installed, root_ / "fonts" / file);
      list << file << " " << name << "\n";
    }
    list.close();
    fresh_ = read_cell_fonts(folder());
    if (fresh_.empty()) GTEST_SKIP() << "FreeType reads no fonts here";
    ASSERT_EQ(fresh_.size(), 3u);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  std::string folder() const { return (root_ / "fonts").string(); }
  fs::path cache() const { return root_ / "cache" / "kiv" / "cell-fonts"; }

  std::string key() const {
    std::vector<std::string> files;
    for (const char* file : {"6x13.pcf.gz", "7x14.pcf.gz", "9x15.pcf.gz"}) files.push_back(folder() + "/" + file);
    files.push_back(folder() + "/fonts.dir");
    auto made = cell_font_key(files);
    EXPECT_TRUE(made.has_value());
    return made.value_or("");
  }

  // A cache under the right key holding only the first font: read through,
  // it shows whether the cache was taken.
  void plant_one_font() {
    fs::create_directories(cache().parent_path());
    write_cell_font_cache(cache(), key(), {fresh_.front()});
    ASSERT_EQ(read_cell_fonts(folder(), cache()).size(), 1u) << "the planted cache was not taken";
  }

  std::string cache_bytes() const {
    std::ifstream in(cache(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void set_cache_bytes(const std::string& bytes) const {
    std::ofstream out(cache(), std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  void expect_fresh(const std::vector<CellFont>& fonts) const {
    ASSERT_EQ(fonts.size(), fresh_.size());
    for (std::size_t i = 0; i < fonts.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(fonts[i].width, fresh_[i].width);
      EXPECT_EQ(fonts[i].ascent, fresh_[i].ascent);
      EXPECT_EQ(fonts[i].descent, fresh_[i].descent);
      ASSERT_EQ(fonts[i].glyphs.size(), fresh_[i].glyphs.size());
      for (std::size_t g = 0; g < fonts[i].glyphs.size(); ++g) {
        EXPECT_EQ(fonts[i].glyphs[g].character, fresh_[i].glyphs[g].character);
        EXPECT_TRUE(fonts[i].glyphs[g].ink == fresh_[i].glyphs[g].ink);
      }
      EXPECT_TRUE(fonts[i].by_ink == fresh_[i].by_ink);
    }
  }

  fs::path root_;
  std::vector<CellFont> fresh_;
};

// The first process reads the files and keeps what it learnt; the next
// takes the same fonts from the cache file, which only its user may read.
TEST_F(CellFontCache, KeptFontsAreTheFontsReadFromTheFiles) {
  expect_fresh(read_cell_fonts(folder(), cache()));
  ASSERT_TRUE(fs::exists(cache()));
  struct stat info {};
  ASSERT_EQ(::stat(cache().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, ::geteuid());
  auto kept = read_cell_font_cache(cache(), key());
  ASSERT_TRUE(kept.has_value());
  expect_fresh(*kept);
  expect_fresh(read_cell_fonts(folder(), cache()));
}

// A cache learnt from other files is never taken: a font file changed or
// swapped for another, fonts.dir rewritten.
TEST_F(CellFontCache, StaleCacheIsReadAgainFromTheFiles) {
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> changes{
      {"a font file touched",
       [](const fs::path& fonts) {
         const fs::path file = fonts / "7x14.pcf.gz";
         fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
       }},
      {"a font file swapped for another",
       [](const fs::path& fonts) {
         fs::copy_file(fs::path(kCellFontFolder) / "8x13.pcf.gz", fonts / "9x15.pcf.gz",
                       fs::copy_options::overwrite_existing);
       }},
      {"fonts.dir rewritten", [](const fs::path& fonts) { std::ofstream(fonts / "fonts.dir", std::ios::app) << "\n"; }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    plant_one_font();
    change(root_ / "fonts");
    fresh_ = read_cell_fonts(folder());
    ASSERT_EQ(fresh_.size(), 3u);
    expect_fresh(read_cell_fonts(folder(), cache()));
    // what was read is kept for the next process
    expect_fresh(read_cell_fonts(folder(), cache()));
    ASSERT_TRUE(read_cell_font_cache(cache(), key()).has_value());
  }
}

// A damaged cache (cut short as on a full disk, a byte changed, another
// format, bytes added, empty) is ignored and replaced.
TEST_F(CellFontCache, DamagedCacheIsIgnoredAndReplaced) {
  const std::vector<std::pair<const char*, std::function<std::string(std::string)>>> damages{
      {"cut short", [](std::string bytes) { return bytes.substr(0, bytes.size() / 2); }},
      {"cut by its checksum", [](std::string bytes) { return bytes.substr(0, bytes.size() - 8); }},
      {"a glyph's byte changed",
       [](std::string bytes) {
         bytes[bytes.size() - 20] ^= 1;
         return bytes;
       }},
      {"another format",
       [](std::string bytes) {
         bytes[0] = 'K';
         return bytes;
       }},
      {"bytes added", [](std::string bytes) { return bytes + "more"; }},
      {"empty", [](const std::string&) { return std::string(); }},
  };
  for (const auto& [what, damage] : damages) {
    SCOPED_TRACE(what);
    plant_one_font();
    set_cache_bytes(damage(cache_bytes()));
    expect_fresh(read_cell_fonts(folder(), cache()));
    expect_fresh(read_cell_fonts(folder(), cache()));
    ASSERT_TRUE(read_cell_font_cache(cache(), key()).has_value()) << "the damaged cache was not replaced";
  }
}

// A cache others may have written is not trusted: another user's, one
// writable by group or others, a link to a cache.
TEST_F(CellFontCache, CacheOthersMayHaveWrittenIsIgnored) {
  plant_one_font();
  ASSERT_EQ(::chmod(cache().c_str(), 0666), 0);
  expect_fresh(read_cell_fonts(folder(), cache()));

  plant_one_font();
  const fs::path elsewhere = root_ / "elsewhere";
  fs::rename(cache(), elsewhere);
  fs::create_symlink(elsewhere, cache());
  expect_fresh(read_cell_fonts(folder(), cache()));

  if (::geteuid() != 0) return;  // only root can give a file away
  fs::remove(cache());
  plant_one_font();
  ASSERT_EQ(::chown(cache().c_str(), 4242, 4242), 0);
  expect_fresh(read_cell_fonts(folder(), cache()));
}

// A cache that cannot be written (its folder a file, on a file system
// nobody may write to) changes nothing read.
TEST_F(CellFontCache, UnwritableCacheChangesNothingRead) {
  const fs::path not_a_folder = root_ / "file";
  std::ofstream(not_a_folder) << "x";
  for (const fs::path& cache : {not_a_folder / "kiv" / "cell-fonts", fs::path("/proc/self/kiv/cell-fonts")}) {
    SCOPED_TRACE(cache.string());
    expect_fresh(read_cell_fonts(folder(), cache));
    expect_fresh(read_cell_fonts(folder(), cache));
    EXPECT_FALSE(fs::exists(cache));
  }
}

// Where the cache lives: the user's cache folder, else the home's.
TEST(CellFontCacheFile, LiesInTheUsersCacheFolder) {
  const char* saved_cache = std::getenv("XDG_CACHE_HOME");
  const char* saved_home = std::getenv("HOME");
  const std::string cache_home = saved_cache ? saved_cache : "";
  const std::string home = saved_home ? saved_home : "";
  ::setenv("XDG_CACHE_HOME", "/var/tmp/c", 1);
  ::setenv("HOME", "/home/h", 1);
  EXPECT_EQ(cell_font_cache_file(), fs::path("/var/tmp/c/kiv/cell-fonts"));
  ::setenv("XDG_CACHE_HOME", "relative", 1);
  EXPECT_EQ(cell_font_cache_file(), fs::path("/home/h/.cache/kiv/cell-fonts"));
  ::unsetenv("XDG_CACHE_HOME");
  ::unsetenv("HOME");
  EXPECT_FALSE(cell_font_cache_file().has_value());
  if (saved_cache) ::setenv("XDG_CACHE_HOME", cache_home.c_str(), 1);
  if (saved_home) ::setenv("HOME", home.c_str(), 1);
}

// A test run keeps away from the user's own cache: the fonts this process
// learns are kept in a folder of its own, under the temporary folder.
TEST(CellFontCacheFile, BelongsToTheTestProcess) {
  const std::optional<fs::path> cache = cell_font_cache_file();
  ASSERT_TRUE(cache.has_value());
  const passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  const fs::path users = fs::path(user->pw_dir) / ".cache";
  EXPECT_FALSE(cache->string().starts_with(users.string() + "/")) << *cache;
  const fs::path private_folder = cache->parent_path().parent_path();
  std::error_code unknown;
  EXPECT_TRUE(fs::equivalent(private_folder.parent_path(), fs::temp_directory_path(), unknown)) << *cache;
  EXPECT_TRUE(private_folder.filename().string().starts_with("kiv-test-cache-")) << *cache;
  if (cell_fonts().empty()) GTEST_SKIP() << "no X bitmap fonts in " << kCellFontFolder;
  EXPECT_TRUE(fs::exists(*cache)) << "the fonts read were not kept in " << *cache;
}

}  // namespace
}  // namespace kiv::text_recognition
