#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv/base/sha256.hpp"
#include "kiv/base/unique_fd.hpp"
#include "kiv/scan/producer.hpp"
#include "scan_fixtures.hpp"
#include "terminal_in_place.hpp"

namespace kiv::scan {
namespace {

using testing::bounds_text;
using testing::entry_text;
using testing::png_bytes;
using testing::ScratchDir;
using testing::write_file;

// The single-frame example with some members replaced (an empty value
// leaves the member out), and extra members appended.
std::string frame_manifest(const std::map<std::string, std::string>& replaced = {}, const std::string& extra = "") {
  const std::vector<std::pair<std::string, std::string>> members = {
      {"scenario", "\"login-basic\""},
      {"frame_id", "\"frame-a\""},
      {"sequence_index", "0"},
      {"captured_at_millis", "250"},
      {"window_bounds", bounds_text(0, 0, 640, 480)},
      {"viewport_bounds", bounds_text(0, 40, 640, 440)},
      {"image", "{\"file_name\":\"frame-a.png\"}"},
  };
  std::string text = "{";
  for (const auto& [key, value] : members) {
    auto found = replaced.find(key);
    std::string v = found == replaced.end() ? value : found->second;
    if (v.empty()) continue;
    if (text.size() > 1) text += ",";
    text += "\"" + key + "\":" + v;
  }
  return text + extra + "}";
}

// What the open image file holds now.
// `png` with `count` ancillary chunks of `size` zero bytes after its IHDR
// chunk, the zeros left as holes in the file.
void write_sparse_png_with_chunks(const std::string& path, const std::string& png, std::uint64_t size,
                                  int count = 1) {
  std::filesystem::remove(path);
  kiv::base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  auto at = [&](std::uint64_t offset, std::string_view bytes) {
    ASSERT_EQ(::pwrite(fd.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset)), ssize_t(bytes.size()));
  };
  auto be32 = [](std::uint64_t value) {
    return std::string{char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
  };
  uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>("prVt"), 4);
  const std::vector<Bytef> zeros(1 << 20, 0);
  for (std::uint64_t left = size; left > 0;) {
    auto step = static_cast<uInt>(std::min<std::uint64_t>(left, zeros.size()));
    crc = ::crc32(crc, zeros.data(), step);
    left -= step;
  }
  const std::size_t ihdr_end = 8 + 25;
  at(0, std::string_view(png).substr(0, ihdr_end));
  std::uint64_t offset = ihdr_end;
  for (int k = 0; k < count; ++k) {
    at(offset, be32(size) + "prVt");
    at(offset + 8 + size, be32(crc));
    offset += 12 + size;
  }
  at(offset, png.substr(ihdr_end));
}

std::string contents(const FixtureImageFile& image) {
  std::string bytes(image.length + 1, '\0');
  ssize_t got = ::pread(image.file.get(), bytes.data(), bytes.size(), 0);
  bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return bytes;
}

TEST(ScanFrameFixture, LoadsTheExampleAndKeepsTheImageBytes) {
  ScratchDir dir;
  const std::string png = png_bytes(640, 480);
  write_file(dir / "manifest.json", frame_manifest());
  write_file(dir / "frame-a.png", png);
  auto loaded = load_frame_fixture(dir.path());
  ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
  const ScanFrame& frame = loaded->frame;
  EXPECT_EQ(frame.schema_version, "scan-frame-v0");
  EXPECT_EQ(frame.frame_id, "frame-a");
  EXPECT_EQ(frame.sequence_index, 0u);
  EXPECT_EQ(frame.captured_at_millis, 250u);
  EXPECT_EQ(frame.window_bounds, (ScanBounds{0, 0, 640, 480}));
  EXPECT_EQ(frame.viewport_bounds, (ScanBounds{0, 40, 640, 440}));
  EXPECT_EQ(frame.image_dimensions, (ScanImageDimensions{640, 480}));
  EXPECT_EQ(loaded->image.length, png.size());
  EXPECT_EQ(contents(loaded->image), png);
  EXPECT_EQ(*digest_image_file(loaded->image.file.get(), loaded->image.length), kiv::base::sha256(png));
  EXPECT_EQ(loaded->image.stamp, kiv::base::file_stamp(loaded->image.file.get()));
}

TEST(ScanFrameFixture, AcceptedManifestForms) {
  struct Case {
    std::string name;
    std::string manifest;
    std::optional<ScanBounds> viewport;
  };
  const std::vector<Case> cases = {
      {"no viewport", frame_manifest({{"viewport_bounds", ""}}), std::nullopt},
      {"null viewport", frame_manifest({{"viewport_bounds", "null"}}), std::nullopt},
      {"unknown keys skipped", frame_manifest({}, ",\"extra\":{\"deep\":[1,2,{\"x\":null}]},\"more\":1.5"),
       ScanBounds{0, 40, 640, 440}},
      {"keys in another order",
       "{\"image\":{\"file_name\":\"frame-a.png\"},\"window_bounds\":{\"height\":480,\"width\":640,\"y\":0,\"x\":0},"
       "\"captured_at_millis\":250,\"sequence_index\":0,\"frame_id\":\"frame-a\",\"scenario\":\"s\"}",
       std::nullopt},
      {"array forms",
       "[\"s\",\"frame-a\",0,250,[0,0,640,480],[0,40,640,440],[\"frame-a.png\"]]\n  ", ScanBounds{0, 40, 640, 440}},
      {"negative origin", frame_manifest({{"window_bounds", bounds_text(-50, -7, 1, 1)}, {"viewport_bounds", ""}}),
       std::nullopt},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    write_file(dir / "manifest.json", c.manifest);
    write_file(dir / "frame-a.png", png_bytes(64, 48));
    auto loaded = load_frame_fixture(dir.path());
    ASSERT_TRUE(loaded.ok()) << c.name << ": " << loaded.error().to_string();
    EXPECT_EQ(loaded->frame.viewport_bounds, c.viewport) << c.name;
    EXPECT_EQ(loaded->frame.frame_id, "frame-a") << c.name;
  }
}

TEST(ScanFrameFixture, FailuresCarryTheirTexts) {
  struct Case {
    std::string name;
    std::string manifest;
    std::string expected;  // the whole text, or its start when it ends in "…"
  };
  const std::vector<Case> cases = {
      {"missing image", frame_manifest({{"image", ""}}), "json parse error: missing field `image` at line 1 column "},
      {"missing scenario", frame_manifest({{"scenario", ""}}),
       "json parse error: missing field `scenario` at line 1 column "},
      {"duplicate key", frame_manifest({}, ",\"frame_id\":\"b\""),
       "json parse error: duplicate field `frame_id` at line 1 column "},
      {"window as three numbers", frame_manifest({{"window_bounds", "[0,0,640]"}}),
       "json parse error: invalid length 3, expected struct ScanBounds with 4 elements at line 1 column "},
      {"window with five numbers", frame_manifest({{"window_bounds", "[0,0,640,480,1]"}}),
       "json parse error: trailing characters at line 1 column "},
      {"window as text", frame_manifest({{"window_bounds", "\"0,0\""}}),
       "json parse error: invalid type: string \"0,0\", expected struct ScanBounds at line 1 column "},
      {"manifest as a number", "7", "json parse error: invalid type: integer `7`, expected struct FixtureManifest at line 1 column 1"},
      {"image as a number", frame_manifest({{"image", "1"}}),
       "json parse error: invalid type: integer `1`, expected struct FixtureImage at line 1 column "},
      {"image as an empty array", frame_manifest({{"image", "[]"}}),
       "json parse error: invalid length 0, expected struct FixtureImage with 1 element at line 1 column "},
      {"short array form", "[\"s\",\"frame-a\",0,250,[0,0,640,480],null]",
       "json parse error: invalid length 6, expected struct FixtureManifest with 7 elements at line 1 column 40"},
      {"sequence -1", frame_manifest({{"sequence_index", "-1"}}),
       "json parse error: invalid value: integer `-1`, expected u32 at line 1 column "},
      {"sequence 1.5", frame_manifest({{"sequence_index", "1.5"}}),
       "json parse error: invalid type: floating point `1.5`, expected u32 at line 1 column "},
      {"sequence 4294967296", frame_manifest({{"sequence_index", "4294967296"}}),
       "json parse error: invalid value: integer `4294967296`, expected u32 at line 1 column "},
      {"captured at -5", frame_manifest({{"captured_at_millis", "-5"}}),
       "json parse error: invalid value: integer `-5`, expected u64 at line 1 column "},
      {"fractional bounds", frame_manifest({{"window_bounds", "{\"x\":0.5,\"y\":0,\"width\":1,\"height\":1}"}}),
       "json parse error: invalid type: floating point `0.5`, expected i64 at line 1 column "},
      {"bounds beyond i64", frame_manifest({{"window_bounds", "[9223372036854775808,0,1,1]"}}),
       "json parse error: invalid value: integer `9223372036854775808`, expected i64 at line 1 column "},
      {"trailing text", frame_manifest() + " x", "json parse error: trailing characters at line 1 column "},
      {"window width 0", frame_manifest({{"window_bounds", bounds_text(0, 0, 0, 480)}}),
       "invalid bounds for window_bounds"},
      {"both bounds bad",
       frame_manifest({{"window_bounds", bounds_text(0, 0, 0, 480)}, {"viewport_bounds", bounds_text(0, 0, 1, -1)}}),
       "invalid bounds for window_bounds"},
      {"viewport height -1", frame_manifest({{"viewport_bounds", bounds_text(0, 40, 640, -1)}}),
       "invalid bounds for viewport_bounds"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    write_file(dir / "manifest.json", c.manifest);
    write_file(dir / "frame-a.png", png_bytes(64, 48));
    auto loaded = load_frame_fixture(dir.path());
    ASSERT_FALSE(loaded.ok()) << c.name;
    const std::string text = loaded.error().to_string();
    if (c.expected.ends_with(" column ")) {
      EXPECT_TRUE(text.starts_with(c.expected)) << c.name << ": " << text;
      EXPECT_GT(text.size(), c.expected.size()) << c.name;
    } else {
      EXPECT_EQ(text, c.expected) << c.name;
    }
  }
}

TEST(ScanFrameFixture, FileFailures) {
  ScratchDir dir;
  auto failure = [](const std::filesystem::path& path) { return load_frame_fixture(path).error().to_string(); };

  EXPECT_EQ(failure(dir.path()), "No such file or directory");
  std::filesystem::create_directory(dir / "manifest.json");
  EXPECT_EQ(failure(dir.path()), "Is a directory");
  std::filesystem::remove(dir / "manifest.json");

  write_file(dir / "manifest.json", frame_manifest());
  EXPECT_EQ(failure(dir.path()), "fixture image missing: " + (dir / "frame-a.png").string());
  std::filesystem::create_directory(dir / "frame-a.png");
  EXPECT_EQ(failure(dir.path()), "fixture image missing: " + (dir / "frame-a.png").string());
  std::filesystem::remove(dir / "frame-a.png");

  write_file(dir / "frame-a.png", std::string("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11));
  EXPECT_EQ(failure(dir.path()), "Not a PNG file");

  // A link to a PNG inside the folder counts as one.
  write_file(dir / "inner" / "real.png", png_bytes(3, 4));
  std::filesystem::remove(dir / "frame-a.png");
  std::filesystem::create_symlink("inner/real.png", dir / "frame-a.png");
  auto loaded = load_frame_fixture(dir.path());
  ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
  EXPECT_EQ(loaded->frame.image_dimensions, (ScanImageDimensions{3, 4}));
}

// An image name is joined to the fixture folder: `..` and links may lead
// out of it, and an absolute name stands by itself.
TEST(ScanFrameFixture, ImageNamesAreJoinedToTheFolder) {
  ScratchDir dir;
  ScratchDir other;
  write_file(other / "elsewhere.png", png_bytes(5, 6));
  write_file(dir / "sub" / "ok.png", png_bytes(3, 4));
  std::filesystem::create_symlink(other / "elsewhere.png", dir / "out.png");
  std::filesystem::create_symlink(other.path(), dir / "outdir");
  auto with_name = [&](const std::string& json_name) {
    write_file(dir / "manifest.json", frame_manifest({{"image", "{\"file_name\":" + json_name + "}"}}));
    auto loaded = load_frame_fixture(dir.path());
    if (!loaded.ok()) return loaded.error().to_string();
    const ScanImageDimensions& size = loaded->frame.image_dimensions;
    return std::to_string(size.width) + "x" + std::to_string(size.height);
  };
  const std::string outside = "../" + other.path().filename().string() + "/elsewhere.png";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\"" + (other / "elsewhere.png").string() + "\"", "5x6"},
      {"\"" + outside + "\"", "5x6"},
      {"\"out.png\"", "5x6"},
      {"\"outdir/elsewhere.png\"", "5x6"},
      {"\"sub/ok.png\"", "3x4"},
      {"\"sub/../sub/ok.png\"", "3x4"},
      {"\"sub/../../nothing.png\"", "fixture image missing: " + (dir / "sub/../../nothing.png").string()},
      {"\"sub/ok.png\\u0000.txt\"", "fixture image refused: the name holds a NUL character"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(with_name(name), expected) << name;
}

// Only regular files are read: a FIFO neither blocks the read nor a device
// floods it; a manifest is read up to 4 MiB.
TEST(ScanFrameFixture, ManifestsThatAreNotSmallRegularFilesAreRefused) {
  ScratchDir dir;
  write_file(dir / "frame-a.png", png_bytes(3, 4));
  ASSERT_EQ(::mkfifo((dir / "manifest.json").c_str(), 0600), 0);
  EXPECT_EQ(load_frame_fixture(dir.path()).error().to_string(),
            "not a regular file: " + (dir / "manifest.json").string());
  EXPECT_EQ(load_multi_frame_fixture(dir.path()).error().to_string(),
            "not a regular file: " + (dir / "manifest.json").string());
  std::filesystem::remove(dir / "manifest.json");
  std::filesystem::create_symlink("/dev/zero", dir / "manifest.json");
  EXPECT_EQ(load_frame_fixture(dir.path()).error().to_string(),
            "not a regular file: " + (dir / "manifest.json").string());
  std::filesystem::remove(dir / "manifest.json");
  // A socket cannot be opened at all; its file stays when it is closed.
  {
    kiv::base::UniqueFd made(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(made);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (dir / "manifest.json").string();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(::bind(made.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  EXPECT_EQ(load_frame_fixture(dir.path()).error().to_string(),
            "not a regular file: " + (dir / "manifest.json").string());
  EXPECT_EQ(load_multi_frame_fixture(dir.path()).error().to_string(),
            "not a regular file: " + (dir / "manifest.json").string());
  std::filesystem::remove(dir / "manifest.json");

  std::string big = frame_manifest();
  big.insert(big.size() - 1, ",\"pad\":\"" + std::string((4u << 20) - big.size() - 9, 'x') + "\"");
  ASSERT_EQ(big.size(), 4u << 20);
  write_file(dir / "manifest.json", big);
  EXPECT_TRUE(load_frame_fixture(dir.path()).ok());  // exactly the limit
  write_file(dir / "manifest.json", big + " ");
  EXPECT_EQ(load_frame_fixture(dir.path()).error().to_string(),
            (dir / "manifest.json").string() + " is larger than the 4 MiB limit");

}

// A manifest or an image that leads to a terminal is refused, and a session
// leader with no terminal does not take it as its controlling terminal.
TEST(ScanFrameFixture, ATerminalAsManifestOrImageIsRefusedAndNotTakenAsTheControllingTerminal) {
  kiv::testing::TerminalInPlace terminal;
  if (terminal.far_end().empty()) GTEST_SKIP() << "no pseudo-terminals here";
  ScratchDir dir;
  const std::string image = (dir / "frame-a.png").string();
  std::filesystem::create_symlink(terminal.far_end(), dir / "manifest.json");
  auto refused_as = [&](const std::string& refusal) {
    return [&dir, refusal]() -> std::string {
      auto loaded = load_frame_fixture(dir.path());
      if (loaded.ok()) return "loaded";
      return loaded.error().to_string() == refusal ? "" : loaded.error().to_string();
    };
  };
  EXPECT_EQ(kiv::testing::in_a_session_without_terminal(
                refused_as("not a regular file: " + (dir / "manifest.json").string())),
            "");
  std::filesystem::remove(dir / "manifest.json");
  write_file(dir / "manifest.json", frame_manifest());
  std::filesystem::create_symlink(terminal.far_end(), image);
  EXPECT_EQ(kiv::testing::in_a_session_without_terminal(
                refused_as("fixture image refused: " + image + " is a character device, not a regular file")),
            "");
}

// An image that is a FIFO, a device or a socket is refused for what it is,
// at once; a directory is missing.
TEST(ScanFrameFixture, ImagesThatAreNotRegularFilesSayWhatTheyAre) {
  ScratchDir dir;
  write_file(dir / "manifest.json", frame_manifest());
  const std::string image = (dir / "frame-a.png").string();
  auto failure = [&] { return load_frame_fixture(dir.path()).error().to_string(); };
  ASSERT_EQ(::mkfifo(image.c_str(), 0600), 0);
  EXPECT_EQ(failure(), "fixture image refused: " + image + " is a FIFO, not a regular file");
  std::filesystem::remove(image);
  std::filesystem::create_symlink("/dev/zero", image);
  EXPECT_EQ(failure(), "fixture image refused: " + image + " is a character device, not a regular file");
  std::filesystem::remove(image);
  kiv::base::UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(image.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, image.c_str(), image.size() + 1);
  ASSERT_EQ(::bind(sock.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(failure(), "fixture image refused: " + image + " is a socket, not a regular file");
  std::filesystem::remove(image);
  std::filesystem::create_directory(image);
  EXPECT_EQ(failure(), "fixture image missing: " + image);
}

// A PNG whose chunks before the image data pass the limit is refused
// without reading them: they are skipped by seeking, never read whole.
TEST(ScanFrameFixture, HeaderChunksPastTheLimitAreRefused) {
  ScratchDir dir;
  write_file(dir / "manifest.json", frame_manifest());
  const std::string image = (dir / "frame-a.png").string();
  const std::string png = png_bytes(64, 48);
  // Where the first image data chunk starts, with one more chunk of 0 bytes.
  const std::uint64_t header = png.find("IDAT") - 4 + 12;
  const auto refused = [&](std::uint64_t at_least) {
    return "fixture image refused: " + image + " holds at least " + std::to_string(at_least) +
           " bytes of chunks before its image data, more than the 64 MiB limit";
  };
  struct Case {
    std::uint64_t size;
    int count;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {1000, 1, "64x48"},
      {kHeaderChunksLimit - header, 1, "64x48"},
      {kHeaderChunksLimit - header + 1, 1, refused(kHeaderChunksLimit + 1)},
      {std::uint64_t{1} << 30, 3, refused(8 + 25 + 12 + (std::uint64_t{1} << 30))},  // 3 GiB before the image data
  };
  for (const auto& c : cases) {
    write_sparse_png_with_chunks(image, png, c.size, c.count);
    auto loaded = load_frame_fixture(dir.path());
    std::string outcome = loaded.ok() ? std::to_string(loaded->frame.image_dimensions.width) + "x" +
                                            std::to_string(loaded->frame.image_dimensions.height)
                                      : loaded.error().to_string();
    EXPECT_EQ(outcome, c.expected) << c.size;
  }
}

// A PNG whose bytes end before its IEND chunk is refused, wherever it is cut.
TEST(ScanFrameFixture, APngCutShortIsRefused) {
  ScratchDir dir;
  write_file(dir / "manifest.json", frame_manifest());
  const std::string png = png_bytes(64, 48);
  // The last byte, IEND's check value, IEND whole, the end of the data.
  for (std::size_t keep : {png.size() - 1, png.size() - 4, png.size() - 12, png.size() - 13, png.size() - 20}) {
    write_file(dir / "frame-a.png", png.substr(0, keep));
    auto loaded = load_frame_fixture(dir.path());
    ASSERT_FALSE(loaded.ok()) << keep;
    EXPECT_EQ(loaded.error().to_string(), "PNG file is cut short: it ends before its IEND chunk") << keep;
  }
  write_file(dir / "frame-a.png", png + "trailing bytes");  // after IEND: not looked at
  EXPECT_TRUE(load_frame_fixture(dir.path()).ok());
}

std::string multi_manifest(const std::vector<std::string>& entries) {
  std::string text = "{\"scenario\":\"s\",\"frames\":[";
  for (std::size_t k = 0; k < entries.size(); ++k) text += (k ? "," : "") + entries[k];
  return text + "]}";
}

TEST(ScanMultiFrameFixture, SortsBySequenceIndex) {
  ScratchDir dir;
  write_file(dir / "manifest.json",
             multi_manifest({entry_text("e", 5, "e.png"), entry_text("a", 1, "a.png"), entry_text("c", 3, "c.png")}));
  write_file(dir / "a.png", png_bytes(1, 1));
  write_file(dir / "c.png", png_bytes(3, 3));
  write_file(dir / "e.png", png_bytes(5, 5));
  auto loaded = load_multi_frame_fixture(dir.path());
  ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
  ASSERT_EQ(loaded->size(), 3u);
  EXPECT_EQ((*loaded)[0].frame.frame_id, "a");
  EXPECT_EQ((*loaded)[1].frame.frame_id, "c");
  EXPECT_EQ((*loaded)[2].frame.frame_id, "e");
  EXPECT_EQ((*loaded)[2].frame.image_dimensions, (ScanImageDimensions{5, 5}));
}

TEST(ScanMultiFrameFixture, FailuresInManifestOrder) {
  struct Case {
    std::string name;
    std::string manifest;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no frames", multi_manifest({}), "fixture contains no frames"},
      {"no frames and no images", "{\"frames\":[],\"scenario\":\"x\",\"other\":[]}", "fixture contains no frames"},
      {"duplicate frame id",
       multi_manifest({entry_text("a", 1, "a.png"), entry_text("b", 2, "b.png"), entry_text("a", 3, "c.png")}),
       "duplicate frame_id in fixture: a"},
      {"duplicate index", multi_manifest({entry_text("a", 7, "a.png"), entry_text("b", 7, "b.png")}),
       "duplicate sequence_index in fixture: 7"},
      {"duplicate id before duplicate index", multi_manifest({entry_text("a", 7, "a.png"), entry_text("a", 7, "b.png")}),
       "duplicate frame_id in fixture: a"},
      {"earlier missing image before later duplicate",
       multi_manifest({entry_text("a", 1, "missing.png"), entry_text("a", 2, "b.png")}), "fixture image missing: "},
      {"missing frames", "{\"scenario\":\"s\"}", "json parse error: missing field `frames` at line 1 column 16"},
      {"short entry", multi_manifest({"[\"a\",1,2,[0,0,1,1],null]"}),
       "json parse error: invalid length 5, expected struct MultiFrameFixtureEntry with 6 elements at line 1 column "},
      {"entry as text", multi_manifest({"\"a\""}),
       "json parse error: invalid type: string \"a\", expected struct MultiFrameFixtureEntry at line 1 column "},
      {"manifest as an array", "[\"s\"]",
       "json parse error: invalid length 1, expected struct MultiFrameFixtureManifest with 2 elements at line 1 column "},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    write_file(dir / "manifest.json", c.manifest);
    for (const char* name : {"a.png", "b.png", "c.png"}) write_file(dir / name, png_bytes(2, 2));
    auto loaded = load_multi_frame_fixture(dir.path());
    ASSERT_FALSE(loaded.ok()) << c.name;
    const std::string text = loaded.error().to_string();
    if (c.expected.ends_with(" column ") || c.expected.ends_with(": ")) {
      EXPECT_TRUE(text.starts_with(c.expected)) << c.name << ": " << text;
    } else {
      EXPECT_EQ(text, c.expected) << c.name;
    }
  }
}

}  // namespace
}  // namespace kiv::scan
