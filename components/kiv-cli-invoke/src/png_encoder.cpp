#include "png_encoder.hpp"

#include "kiv/base/cores.hpp"

#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

namespace kiv::cli_invoke::artifact {

namespace {

// Level 1 over "sub"-filtered rows, with the strategy chosen for each group
// of rows: run-length matching where the filtered rows are mostly zero
// (flat areas: windows, panels, text on a plain background), Huffman coding
// alone elsewhere (photographs, gradients), where run-length matching finds
// almost nothing and costs about three times the time. Measured on 1920x1080
// desktop captures: under a sixth of the time of the usual settings (level
// 6, adaptive filters), the file under a tenth larger on a photographic
// wallpaper and small on a flat desktop.
constexpr int kLevel = 1;
constexpr std::uint32_t kGroupRows = 16;
constexpr std::uint8_t kSubFilter = 1;
constexpr std::size_t kPixelBytes = 4;
// A band smaller than this is not worth a thread of its own.
constexpr std::size_t kMinBandBytes = std::size_t{1} << 19;
constexpr unsigned kMaxBands = 8;
constexpr std::uint32_t kMaxDimension = 0x7fffffff;
constexpr std::uint64_t kMaxChunkLength = 0x7fffffff;

// One run of rows, compressed on its own. Every band but the last ends on a
// byte boundary without a final block, so that the bands join into one
// deflate stream; the adler-32 checksums join the same way.
struct Band {
  std::uint32_t first_row = 0;
  std::uint32_t end_row = 0;
  bool last = false;
  std::unique_ptr<std::uint8_t[]> deflated;  // written pages only, never zero-filled
  std::size_t deflated_length = 0;
  uLong adler = 0;
  uLong crc = 0;  // of the deflated bytes
  std::size_t filtered_length = 0;
  std::string error;
};

// Maps the pages of fresh memory in one call rather than one fault per page
// (a large cost on virtual machines). Advice only.
void populate(const void* start, std::size_t length) {
  constexpr std::uintptr_t kPage = 4096;
  const auto first = reinterpret_cast<std::uintptr_t>(start) & ~(kPage - 1);
  madvise(reinterpret_cast<void*>(first), reinterpret_cast<std::uintptr_t>(start) + length - first,
          MADV_POPULATE_WRITE);
}

void sub_filter(const std::uint8_t* row, std::size_t stride, std::uint8_t* out) {
  out[0] = kSubFilter;
  std::memcpy(out + 1, row, kPixelBytes);
  for (std::size_t i = kPixelBytes; i < stride; ++i)
    out[1 + i] = static_cast<std::uint8_t>(row[i] - row[i - kPixelBytes]);
}

// Run-length matching pays where most filtered bytes are zero.
int strategy_for(const std::uint8_t* filtered, std::size_t length) {
  const auto zeros = static_cast<std::size_t>(std::count(filtered, filtered + length, std::uint8_t{0}));
  return zeros * 2 > length ? Z_RLE : Z_HUFFMAN_ONLY;
}

void compress_band(const std::uint8_t* pixels, std::size_t stride, Band& band) {
  const std::uint32_t rows = band.end_row - band.first_row;
  const std::size_t filtered_stride = stride + 1;
  band.filtered_length = std::size_t{rows} * filtered_stride;
  if (band.filtered_length > std::numeric_limits<uInt>::max() / 2) {
    band.error = "image is too large to compress";
    return;
  }
  z_stream stream{};
  int strategy = Z_RLE;
  if (deflateInit2(&stream, kLevel, Z_DEFLATED, -MAX_WBITS, 8, strategy) != Z_OK) {
    band.error = "cannot start the compressor";
    return;
  }
  // Room for the worst case, the flush marker and the block ends a change
  // of strategy adds.
  const std::size_t groups = (rows + kGroupRows - 1) / kGroupRows;
  const std::size_t capacity = deflateBound(&stream, static_cast<uLong>(band.filtered_length)) + 64 + groups * 16;
  band.deflated = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  const std::uint32_t group_rows = std::min(rows, kGroupRows);
  auto filtered = std::make_unique_for_overwrite<std::uint8_t[]>(filtered_stride * group_rows);
  band.adler = adler32(0, nullptr, 0);
  stream.next_out = band.deflated.get();
  stream.avail_out = static_cast<uInt>(capacity);
  int status = Z_OK;
  bool failed = false;
  for (std::uint32_t row = band.first_row; row < band.end_row && !failed; row += group_rows) {
    const std::uint32_t count = std::min(group_rows, band.end_row - row);
    const std::size_t length = std::size_t{count} * filtered_stride;
    for (std::uint32_t i = 0; i < count; ++i) {
      sub_filter(pixels + std::size_t{row + i} * stride, stride, filtered.get() + i * filtered_stride);
    }
    band.adler = adler32(band.adler, filtered.get(), static_cast<uInt>(length));
    const int wanted = strategy_for(filtered.get(), length);
    if (wanted != strategy) {
      failed = deflateParams(&stream, kLevel, wanted) != Z_OK;
      if (failed) break;
      strategy = wanted;
    }
    const bool end = row + count == band.end_row;
    stream.next_in = filtered.get();
    stream.avail_in = static_cast<uInt>(length);
    status = deflate(&stream, !end ? Z_NO_FLUSH : band.last ? Z_FINISH : Z_SYNC_FLUSH);
    failed = status == Z_STREAM_ERROR || stream.avail_in != 0;
  }
  // A flush that filled the buffer to the last byte may not be complete.
  const bool complete =
      !failed && stream.avail_in == 0 && (band.last ? status == Z_STREAM_END : status == Z_OK && stream.avail_out != 0);
  band.deflated_length = capacity - stream.avail_out;
  deflateEnd(&stream);
  if (!complete) {
    band.error = "the compressor did not finish";
    return;
  }
  band.crc = crc32_z(crc32(0, nullptr, 0), band.deflated.get(), band.deflated_length);
}

// Bands of about equal rows, as many as the image is worth and the machine
// runs at once.
std::vector<Band> plan_bands(std::uint32_t height, std::size_t stride) {
  const std::size_t bytes = std::size_t{height} * stride;
  const std::size_t cores = kiv::base::usable_cores();
  const auto count = static_cast<std::uint32_t>(
      std::max<std::size_t>(1, std::min<std::size_t>({bytes / kMinBandBytes, cores, kMaxBands, height})));
  std::vector<Band> bands(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    bands[i].first_row = static_cast<std::uint32_t>(std::uint64_t{height} * i / count);
    bands[i].end_row = static_cast<std::uint32_t>(std::uint64_t{height} * (i + 1) / count);
  }
  bands.back().last = true;
  return bands;
}

void compress_bands(const std::uint8_t* pixels, std::size_t stride, std::vector<Band>& bands) {
  std::vector<std::thread> helpers;
  helpers.reserve(bands.size());
  std::size_t inline_from = bands.size();
  for (std::size_t i = 1; i < bands.size(); ++i) {
    try {
      helpers.emplace_back(compress_band, pixels, stride, std::ref(bands[i]));
    } catch (const std::system_error&) {
      inline_from = i;  // no more threads: the rest here
      break;
    }
  }
  compress_band(pixels, stride, bands[0]);
  for (std::size_t i = inline_from; i < bands.size(); ++i) compress_band(pixels, stride, bands[i]);
  for (auto& helper : helpers) helper.join();
}

void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                 static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  out.insert(out.end(), bytes, bytes + 4);
}

// Appends the chunk of `type` made of `parts`, with its length and CRC.
void append_chunk(std::vector<std::uint8_t>& out, std::string_view type,
                  std::initializer_list<std::span<const std::uint8_t>> parts) {
  std::size_t length = 0;
  for (auto part : parts) length += part.size();
  append_u32(out, static_cast<std::uint32_t>(length));
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  for (auto part : parts) out.insert(out.end(), part.begin(), part.end());
  append_u32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

}  // namespace

kiv::base::Result<std::vector<std::uint8_t>, std::string> encode_rgba_png(std::uint32_t width, std::uint32_t height,
                                                                          std::span<const std::uint8_t> rgba) {
  if (width == 0 || height == 0) return kiv::base::err(std::string("a PNG image needs at least one pixel"));
  if (width > kMaxDimension || height > kMaxDimension) {
    return kiv::base::err(std::string("image is too large for PNG"));
  }
  const std::size_t stride = std::size_t{width} * kPixelBytes;
  std::vector<Band> bands = plan_bands(height, stride);
  compress_bands(rgba.data(), stride, bands);

  uLong adler = adler32(0, nullptr, 0);
  std::uint64_t deflated = 0;
  for (const Band& band : bands) {
    if (!band.error.empty()) return kiv::base::err(band.error);
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filtered_length));
    deflated += band.deflated_length;
  }
  // zlib header: deflate with a 32 KiB window, the fastest level, no dictionary.
  const std::uint8_t zlib_header[2] = {0x78, 0x01};
  const std::uint8_t zlib_trailer[4] = {static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
                                        static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
  const std::uint64_t idat_length = sizeof zlib_header + deflated + sizeof zlib_trailer;
  if (idat_length > kMaxChunkLength) return kiv::base::err(std::string("compressed image is too large for PNG"));

  std::vector<std::uint8_t> out;
  const auto length = static_cast<std::size_t>(8 + 25 + 12 + idat_length + 12);
  out.reserve(length);
  populate(out.data(), length);
  const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out.insert(out.end(), signature, signature + 8);
  std::vector<std::uint8_t> header;
  append_u32(header, width);
  append_u32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, adaptive filtering, no interlace
  append_chunk(out, "IHDR", {header});

  // The image data as one chunk.
  append_u32(out, static_cast<std::uint32_t>(idat_length));
  const std::size_t idat_start = out.size();
  out.insert(out.end(), {'I', 'D', 'A', 'T'});
  out.insert(out.end(), zlib_header, zlib_header + 2);
  for (const Band& band : bands) out.insert(out.end(), band.deflated.get(), band.deflated.get() + band.deflated_length);
  out.insert(out.end(), zlib_trailer, zlib_trailer + 4);
  // The bands' own checksums, taken where they were compressed, joined.
  uLong crc = crc32(0, out.data() + idat_start, 4 + sizeof zlib_header);
  for (const Band& band : bands) crc = crc32_combine(crc, band.crc, static_cast<z_off_t>(band.deflated_length));
  crc = crc32(crc, zlib_trailer, sizeof zlib_trailer);
  append_u32(out, static_cast<std::uint32_t>(crc));
  append_chunk(out, "IEND", {});
  return out;
}

}  // namespace kiv::cli_invoke::artifact
