#include "kiv/scan/producer.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

#include "files.hpp"
#include "manifests.hpp"
#include "png_file.hpp"

namespace kiv::scan {
namespace {

using Kind = ScanProducerError::Kind;

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

kiv::base::Result<std::vector<std::uint8_t>, ScanProducerError> read_manifest(const std::filesystem::path& dir) {
  auto bytes = detail::read_limited(dir / "manifest.json", detail::kManifestLimit);
  if (!bytes) return kiv::base::err(ScanProducerError::make(Kind::Io, std::move(bytes).error()));
  return std::move(bytes).value();
}

struct FrameFields {
  std::string frame_id;
  std::uint32_t sequence_index;
  std::uint64_t captured_at_millis;
  ScanBounds window_bounds;
  std::optional<ScanBounds> viewport_bounds;
  const std::string& file_name;
};

struct ImageAndFrame {
  ScanFrame frame;
  FixtureImageFile image;
};

// Steps shared by both loaders: the image beside the manifest, its size,
// and the validated frame.
kiv::base::Result<ImageAndFrame, ScanProducerError> load_frame(const std::filesystem::path& dir, FrameFields fields) {
  auto image = detail::read_fixture_image(dir, fields.file_name);
  if (!image) return kiv::base::err(std::move(image).error());
  auto frame = build_scan_frame(std::move(fields.frame_id), fields.sequence_index, fields.captured_at_millis,
                                fields.window_bounds, fields.viewport_bounds, image->dimensions.width,
                                image->dimensions.height);
  if (!frame) return kiv::base::err(std::move(frame).error());
  return ImageAndFrame{std::move(frame).value(), std::move(image->file)};
}

}  // namespace

kiv::base::Result<ScanFrame, ScanProducerError> build_scan_frame(std::string frame_id, std::uint32_t sequence_index,
                                                                 std::uint64_t captured_at_millis,
                                                                 ScanBounds window_bounds,
                                                                 std::optional<ScanBounds> viewport_bounds,
                                                                 std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return kiv::base::err(ScanProducerError::make(Kind::ZeroImageDimensions));
  ScanFrame frame;
  frame.frame_id = std::move(frame_id);
  frame.sequence_index = sequence_index;
  frame.captured_at_millis = captured_at_millis;
  frame.window_bounds = window_bounds;
  frame.viewport_bounds = viewport_bounds;
  frame.image_dimensions = ScanImageDimensions{width, height};
  if (auto valid = frame.validate(); !valid) return kiv::base::err(ScanProducerError::invalid(std::move(valid).error()));
  return frame;
}

kiv::base::Result<LoadedFrameFixture, ScanProducerError> load_frame_fixture(const std::filesystem::path& fixture_dir) {
  auto text = read_manifest(fixture_dir);
  if (!text) return kiv::base::err(std::move(text).error());
  auto manifest = detail::read_fixture_manifest(as_text(text.value()));
  if (!manifest) return kiv::base::err(ScanProducerError::make(Kind::Json, manifest.error().to_string()));
  detail::FixtureManifest& m = manifest.value();
  auto loaded = load_frame(fixture_dir, FrameFields{std::move(m.frame_id), m.sequence_index, m.captured_at_millis,
                                                    m.window_bounds, m.viewport_bounds, m.image.file_name});
  if (!loaded) return kiv::base::err(std::move(loaded).error());
  return LoadedFrameFixture{std::move(loaded->frame), std::move(loaded->image)};
}

kiv::base::Result<std::vector<LoadedFrame>, ScanProducerError> load_multi_frame_fixture(
    const std::filesystem::path& fixture_dir) {
  auto text = read_manifest(fixture_dir);
  if (!text) return kiv::base::err(std::move(text).error());
  auto manifest = detail::read_multi_frame_manifest(as_text(text.value()));
  if (!manifest) return kiv::base::err(ScanProducerError::make(Kind::Json, manifest.error().to_string()));
  auto& entries = manifest->frames;
  if (entries.empty()) return kiv::base::err(ScanProducerError::make(Kind::NoFrames));
  std::set<std::string> frame_ids;
  std::set<std::uint32_t> indices;
  std::vector<LoadedFrame> frames;
  frames.reserve(entries.size());
  for (auto& entry : entries) {
    if (!frame_ids.insert(entry.frame_id).second) {
      return kiv::base::err(ScanProducerError::make(Kind::DuplicateFrameId, entry.frame_id));
    }
    if (!indices.insert(entry.sequence_index).second) {
      return kiv::base::err(ScanProducerError::make(Kind::DuplicateSequenceIndex, std::to_string(entry.sequence_index)));
    }
    auto loaded = load_frame(fixture_dir, FrameFields{std::move(entry.frame_id), entry.sequence_index,
                                                      entry.captured_at_millis, entry.window_bounds,
                                                      entry.viewport_bounds, entry.image.file_name});
    if (!loaded) return kiv::base::err(std::move(loaded).error());
    frames.push_back(LoadedFrame{std::move(loaded->frame)});  // the image file is closed
  }
  std::stable_sort(frames.begin(), frames.end(), [](const LoadedFrame& a, const LoadedFrame& b) {
    return a.frame.sequence_index < b.frame.sequence_index;
  });
  return frames;
}

}  // namespace kiv::scan
