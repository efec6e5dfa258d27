#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kiv/cli_invoke/artifact.hpp"
#include "kiv/tracing/context.hpp"
#include "kiv/tracing/file_store.hpp"

namespace kiv::cli_invoke::artifact {
namespace {

using namespace kiv::tracing;

// A store that keeps records in memory and refuses every artifact.
class RefusingStore final : public TracingStore {
 public:
  base::Status<StoreError> write(const TraceRecord& record) override {
    std::lock_guard lock(mutex);
    records.push_back(record);
    return base::Ok{};
  }
  base::Result<ArtifactMetadata, StoreError> write_artifact(ArtifactRequest) override {
    std::lock_guard lock(mutex);
    ++artifact_attempts;
    return base::err(store_error("kiv.tracing.store.artifact_write_failed"));
  }
  base::Status<StoreError> flush() override { return base::Ok{}; }

  std::mutex mutex;
  std::vector<TraceRecord> records;
  int artifact_attempts = 0;
};

std::vector<std::uint8_t> gradient(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> pixels;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      pixels.insert(pixels.end(), {static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 60),
                                   static_cast<std::uint8_t>(x + y), static_cast<std::uint8_t>(255 - x * 10)});
    }
  }
  return pixels;
}

std::vector<std::uint8_t> decode_png(const std::vector<std::uint8_t>& bytes, std::uint32_t& width,
                                     std::uint32_t& height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  EXPECT_NE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()), 0);
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  EXPECT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0);
  width = image.width;
  height = image.height;
  return pixels;
}

TEST(EncodePng, DecodesBackToTheSamePixels) {
  const std::vector<std::uint8_t> pixels = gradient(5, 3);
  auto encoded = encode_png({5, 3, pixels});
  ASSERT_TRUE(encoded.ok()) << encoded.error();
  std::uint32_t width = 0, height = 0;
  EXPECT_EQ(decode_png(*encoded, width, height), pixels);
  EXPECT_EQ(width, 5u);
  EXPECT_EQ(height, 3u);

  // An independent decoder reads the same pixels.
  {
    ASSERT_EQ(std::system("command -v convert >/dev/null 2>&1"), 0) << "convert (package imagemagick) is not installed";
    ASSERT_EQ(std::system("command -v pngcheck >/dev/null 2>&1"), 0) << "pngcheck (package pngcheck) is not installed";
    const auto dir = std::filesystem::temp_directory_path() / ("kiv-png-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "a.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(encoded->data()), static_cast<std::streamsize>(encoded->size()));
    const std::string command = "convert " + (dir / "a.png").string() + " -depth 8 rgba:" + (dir / "a.rgba").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream raw(dir / "a.rgba", std::ios::binary);
    std::vector<std::uint8_t> witnessed((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    EXPECT_EQ(witnessed, pixels);
    EXPECT_EQ(std::system(("pngcheck -q " + (dir / "a.png").string()).c_str()), 0);
    std::filesystem::remove_all(dir);
  }
}

// Noise above a flat band; single pixels and single rows at the edges of the
// format, and images large enough to be compressed in several bands.
TEST(EncodePng, RoundTripsImagesOfEveryShape) {
  struct Case {
    std::uint32_t width, height;
  };
  for (const Case c : {Case{1, 1}, Case{1, 300}, Case{3000, 1}, Case{700, 120}, Case{1024, 601}, Case{1920, 1080}}) {
    std::vector<std::uint8_t> pixels(std::size_t{c.width} * c.height * 4, 0x5a);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < pixels.size() / 2; ++i) {
      state = state * 1103515245u + 12345u;
      pixels[i] = static_cast<std::uint8_t>(state >> 16);
    }
    auto encoded = encode_png({c.width, c.height, pixels});
    ASSERT_TRUE(encoded.ok()) << encoded.error();
    std::uint32_t width = 0, height = 0;
    EXPECT_TRUE(decode_png(*encoded, width, height) == pixels) << c.width << "x" << c.height;
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
}

// Runs of flat and noisy rows of every height, so that the compressor
// changes its way of matching inside bands and at their edges: the file
// decodes to the same pixels, and a flat screen stays small.
TEST(EncodePng, MixesFlatAndNoisyRows) {
  constexpr std::uint32_t kWidth = 1920;
  constexpr std::uint32_t kHeight = 1080;
  std::vector<std::uint8_t> mixed(std::size_t{kWidth} * kHeight * 4, 0xd4);
  std::vector<std::uint8_t> flat = mixed;
  std::uint32_t state = 777;
  std::uint32_t row = 0;
  for (std::uint32_t run = 1; row < kHeight; run = run % 37 + 5) {
    const std::uint32_t noisy_end = std::min(kHeight, row + run);
    for (std::size_t i = std::size_t{row} * kWidth * 4; i < std::size_t{noisy_end} * kWidth * 4; ++i) {
      state = state * 1103515245u + 12345u;
      mixed[i] = static_cast<std::uint8_t>(state >> 16);
    }
    row = std::min(kHeight, noisy_end + run / 2 + 1);
  }
  // A window with lines of "text" on the flat screen.
  for (std::uint32_t y = 200; y < 700; ++y) {
    for (std::uint32_t x = 300; x < 1300; ++x) {
      const bool ink = y % 20 < 12 && (x / 3 + y) % 7 < 3;
      const std::uint8_t value = ink ? 0x20 : 0xff;
      std::memset(flat.data() + (std::size_t{y} * kWidth + x) * 4, value, 3);
    }
  }
  for (const auto* pixels : {&mixed, &flat}) {
    auto encoded = encode_png({kWidth, kHeight, *pixels});
    ASSERT_TRUE(encoded.ok()) << encoded.error();
    std::uint32_t width = 0, height = 0;
    EXPECT_TRUE(decode_png(*encoded, width, height) == *pixels);
    if (pixels == &flat) {
      EXPECT_LT(encoded->size(), std::size_t{200} * 1024);
    }
  }
}

TEST(EncodePng, RefusesMismatchedBuffers) {
  const std::vector<std::uint8_t> pixels(7);
  auto encoded = encode_png({2, 1, pixels});
  ASSERT_FALSE(encoded.ok());
  EXPECT_EQ(encoded.error(), "pixel buffer holds 7 bytes, expected 8");
  auto empty = encode_png({0, 0, {}});
  EXPECT_FALSE(empty.ok());
}

struct Recording {
  std::shared_ptr<TracingStore> store;
  Dispatch dispatch;
  RunId run = RunId::generate();

  explicit Recording(std::shared_ptr<TracingStore> s)
      : store(std::move(s)), dispatch(DispatchBuilder().tracing_store(store).build().value()) {}

  template <typename Step>
  auto run_step(Step step) {
    return with_default(dispatch, [&] { return Context::root(run).in_scope(step); });
  }
};

TEST(EmitPngWithReceipt, TurnsAStoreFailureIntoAnEvent) {
  auto store = std::make_shared<RefusingStore>();
  Recording recording(store);
  const std::vector<std::uint8_t> pixels = gradient(2, 2);
  auto metadata = recording.run_step([&] { return emit_png_with_receipt("kiv.driver.window_capture", {2, 2, pixels}); });
  EXPECT_FALSE(metadata.has_value());
  (void)recording.dispatch.flush();

  std::lock_guard lock(store->mutex);
  EXPECT_EQ(store->artifact_attempts, 1);
  ASSERT_EQ(store->records.size(), 1u);
  const auto* event = std::get_if<EventRecord>(&store->records[0]);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->schema.name().str(), "kiv.invoke.artifact_preparation_failed");
  EXPECT_EQ(event->schema.version(), 1u);
  EXPECT_EQ(event->run_id, recording.run);
  EXPECT_EQ(event->payload.text(),
            R"({"error":"tracing store failed: kiv.tracing.store.artifact_write_failed","purpose":"kiv.driver.window_capture"})");
}

TEST(StorePng, AStoreFailureIsTheErrorAndAnEvent) {
  auto store = std::make_shared<RefusingStore>();
  Recording recording(store);
  const std::vector<std::uint8_t> pixels = gradient(2, 2);
  auto stored = recording.run_step([&] { return store_png("kiv.driver.window_capture", {2, 2, pixels}); });
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error(), "tracing store failed: kiv.tracing.store.artifact_write_failed");
  (void)recording.dispatch.flush();
  std::lock_guard lock(store->mutex);
  ASSERT_EQ(store->records.size(), 1u);
  EXPECT_EQ(std::get<EventRecord>(store->records[0]).payload.text(),
            R"({"error":"tracing store failed: kiv.tracing.store.artifact_write_failed","purpose":"kiv.driver.window_capture"})");
}

TEST(StorePng, WithoutAContextNothingIsStoredAndNothingFails) {
  auto store = std::make_shared<RefusingStore>();
  Recording recording(store);
  const std::vector<std::uint8_t> bad(3);
  with_default(recording.dispatch, [&] {
    auto stored = store_png("kiv.driver.display_capture", {4, 4, bad});
    ASSERT_TRUE(stored.ok());
    EXPECT_FALSE(stored->has_value());
  });
  std::lock_guard lock(store->mutex);
  EXPECT_EQ(store->artifact_attempts, 0);
}

TEST(EmitPrepared, RecordsTheFailureTextOfAnUnpreparedArtifact) {
  auto store = std::make_shared<RefusingStore>();
  Recording recording(store);
  recording.run_step([&] { emit_prepared("kiv.driver.input_action_result", base::err(std::string("too big"))); });
  ASSERT_TRUE(recording.dispatch.flush().ok());
  std::lock_guard lock(store->mutex);
  ASSERT_EQ(store->records.size(), 1u);
  EXPECT_EQ(std::get<EventRecord>(store->records[0]).payload.text(),
            R"({"error":"too big","purpose":"kiv.driver.input_action_result"})");
}

TEST(EmitPng, WithoutAContextRecordsNothing) {
  auto store = std::make_shared<RefusingStore>();
  Recording recording(store);
  const std::vector<std::uint8_t> bad(3);  // would fail to encode if it were encoded
  with_default(recording.dispatch, [&] {
    emit_png("kiv.driver.screen_ocr_source", {4, 4, bad});
    EXPECT_FALSE(emit_png_with_receipt("kiv.driver.display_capture", {4, 4, bad}).has_value());
    EXPECT_FALSE(emit_prepared_with_receipt("kiv.scan.frame", base::err(std::string("x"))).has_value());
  });
  ASSERT_TRUE(recording.dispatch.flush().ok());
  std::lock_guard lock(store->mutex);
  EXPECT_TRUE(store->records.empty());
  EXPECT_EQ(store->artifact_attempts, 0);
}

TEST(EmitPng, AnEncoderFailureBecomesAnEvent) {
  auto store = std::make_shared<RefusingStore>();
  Recording recording(store);
  const std::vector<std::uint8_t> bad(3);
  recording.run_step([&] { emit_png("kiv.driver.screen_ocr_source", {1, 1, bad}); });
  ASSERT_TRUE(recording.dispatch.flush().ok());
  std::lock_guard lock(store->mutex);
  ASSERT_EQ(store->records.size(), 1u);
  EXPECT_EQ(std::get<EventRecord>(store->records[0]).payload.text(),
            R"({"error":"failed to encode kiv.driver.screen_ocr_source PNG artifact: pixel buffer holds 3 bytes, expected 4","purpose":"kiv.driver.screen_ocr_source"})");
}

TEST(EmitPngWithReceipt, StoresTheFileInTheFileStore) {
  const auto root = std::filesystem::temp_directory_path() / ("kiv-artifact-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  auto store = FileTracingStore::open(root).value();
  Recording recording(store);
  const std::vector<std::uint8_t> pixels = gradient(3, 2);
  auto metadata = recording.run_step([&] { return emit_png_with_receipt("kiv.driver.display_capture", {3, 2, pixels}); });
  ASSERT_TRUE(metadata.has_value());
  EXPECT_EQ(metadata->content_type.str(), "image/png");
  EXPECT_EQ(metadata->file_extension, std::optional<std::string>("png"));
  const auto path = store->artifact_path(*metadata);
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  std::ifstream file(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.size(), metadata->byte_length);
  std::uint32_t width = 0, height = 0;
  EXPECT_EQ(decode_png(bytes, width, height), pixels);
  ASSERT_TRUE(recording.dispatch.flush().ok());
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace kiv::cli_invoke::artifact
