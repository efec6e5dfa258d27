#include "kiv/base/png_bands.hpp"

#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>

#include "kiv/base/bgrx_pixels.hpp"

namespace kiv::base {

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
constexpr std::size_t kMaxBands = 8;
constexpr std::uint32_t kMaxDimension = 0x7fffffff;
constexpr std::uint64_t kMaxChunkLength = 0x7fffffff;
constexpr const char* kOutOfMemory = "ran out of memory compressing the image";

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

// Maps the pages of fresh memory in one call rather than one fault per page.
// Advice only.
void populate(const void* start, std::size_t length) {
  constexpr std::uintptr_t kPage = 4096;
  const auto first = reinterpret_cast<std::uintptr_t>(start) & ~(kPage - 1);
  madvise(reinterpret_cast<void*>(first), reinterpret_cast<std::uintptr_t>(start) + length - first,
          MADV_POPULATE_WRITE);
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

// One run of rows, compressed on its own. Every band but the last ends on a
// byte boundary without a final block, so that the bands join into one
// deflate stream; the adler-32 checksums join the same way.
struct PngBands::Band {
  std::uint32_t first_row = 0;
  std::uint32_t end_row = 0;
  bool last = false;
  std::uint32_t next_row = 0;  // the next row to come
  z_stream stream{};
  bool started = false;
  int strategy = Z_RLE;
  std::unique_ptr<std::uint8_t[]> deflated;  // written pages only, never zero-filled
  std::size_t capacity = 0;
  std::size_t deflated_length = 0;
  std::unique_ptr<std::uint8_t[]> group;  // filtered rows waiting to be compressed
  std::uint32_t group_rows = 0;
  std::unique_ptr<std::uint8_t[]> row;  // one converted row
  uLong adler = 0;
  uLong crc = 0;  // of the deflated bytes
  std::size_t filtered_length = 0;
  bool complete = false;
  // Set on helper threads, where nothing may be thrown: fixed texts only.
  const char* error = nullptr;

  ~Band() {
    if (started) deflateEnd(&stream);
  }

  bool start(std::size_t filtered_stride, std::size_t row_bytes) {
    if (const int status = deflateInit2(&stream, kLevel, Z_DEFLATED, -MAX_WBITS, 8, strategy); status != Z_OK) {
      error = status == Z_MEM_ERROR ? kOutOfMemory : "cannot start the compressor";
      return false;
    }
    started = true;
    const std::uint32_t rows = end_row - first_row;
    // Room for the worst case, the flush marker and the block ends a change
    // of strategy adds.
    const std::size_t groups = (rows + kGroupRows - 1) / kGroupRows;
    capacity = deflateBound(&stream, static_cast<uLong>(filtered_length)) + 64 + groups * 16;
    deflated.reset(new (std::nothrow) std::uint8_t[capacity]);
    group.reset(new (std::nothrow) std::uint8_t[filtered_stride * std::min(rows, kGroupRows)]);
    row.reset(new (std::nothrow) std::uint8_t[row_bytes]);
    if (!deflated || !group || !row) {
      error = kOutOfMemory;
      return false;
    }
    adler = adler32(0, nullptr, 0);
    stream.next_out = deflated.get();
    stream.avail_out = static_cast<uInt>(capacity);
    return true;
  }

  // Compresses the rows in `group`; the band's last ones end its stream.
  void compress_group(std::size_t filtered_stride) {
    const std::size_t length = std::size_t{group_rows} * filtered_stride;
    group_rows = 0;
    adler = adler32(adler, group.get(), static_cast<uInt>(length));
    const int wanted = strategy_for(group.get(), length);
    if (wanted != strategy) {
      if (deflateParams(&stream, kLevel, wanted) != Z_OK) {
        error = "the compressor did not finish";
        return;
      }
      strategy = wanted;
    }
    const bool end = next_row == end_row;
    stream.next_in = group.get();
    stream.avail_in = static_cast<uInt>(length);
    const int status = deflate(&stream, !end ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH);
    if (status == Z_STREAM_ERROR || stream.avail_in != 0) {
      error = "the compressor did not finish";
      return;
    }
    if (!end) return;
    // A flush that filled the buffer to the last byte may not be complete.
    complete = last ? status == Z_STREAM_END : status == Z_OK && stream.avail_out != 0;
    if (!complete) {
      error = "the compressor did not finish";
      return;
    }
    deflated_length = capacity - stream.avail_out;
    crc = crc32_z(crc32(0, nullptr, 0), deflated.get(), deflated_length);
  }
};

PngBands::PngBands(std::uint32_t width, std::uint32_t height, std::vector<std::unique_ptr<Band>> bands)
    : width_(width), height_(height), bands_(std::move(bands)) {}
PngBands::PngBands(PngBands&&) noexcept = default;
PngBands& PngBands::operator=(PngBands&&) noexcept = default;
PngBands::~PngBands() = default;

Result<PngBands, std::string> PngBands::plan(std::uint32_t width, std::uint32_t height, std::size_t cores) {
  if (width == 0 || height == 0) return err(std::string("a PNG image needs at least one pixel"));
  if (width > kMaxDimension || height > kMaxDimension) return err(std::string("image is too large for PNG"));
  const std::size_t stride = std::size_t{width} * kPixelBytes;
  const std::size_t bytes = std::size_t{height} * stride;
  const auto count = static_cast<std::uint32_t>(
      std::max<std::size_t>(1, std::min<std::size_t>({bytes / kMinBandBytes, cores, kMaxBands, height})));
  std::vector<std::unique_ptr<Band>> bands;
  bands.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    auto band = std::make_unique<Band>();
    band->first_row = static_cast<std::uint32_t>(std::uint64_t{height} * i / count);
    band->end_row = static_cast<std::uint32_t>(std::uint64_t{height} * (i + 1) / count);
    band->next_row = band->first_row;
    band->last = i + 1 == count;
    band->filtered_length = std::size_t{band->end_row - band->first_row} * (stride + 1);
    if (band->filtered_length > std::numeric_limits<uInt>::max() / 2) {
      return err(std::string("image is too large to compress"));
    }
    bands.push_back(std::move(band));
  }
  return PngBands(width, height, std::move(bands));
}

std::size_t PngBands::band_count() const { return bands_.size(); }
std::uint32_t PngBands::first_row(std::size_t band) const { return bands_[band]->first_row; }
std::uint32_t PngBands::end_row(std::size_t band) const { return bands_[band]->end_row; }

void PngBands::add_rows(std::size_t index, const std::uint8_t* pixels, std::size_t stride, std::uint32_t rows,
                        PixelOrder order) {
  Band& band = *bands_[index];
  const std::size_t row_bytes = std::size_t{width_} * kPixelBytes;
  const std::size_t filtered_stride = row_bytes + 1;
  if (band.error) return;
  if (!band.started && !band.start(filtered_stride, row_bytes)) return;
  for (std::uint32_t i = 0; i < rows && band.next_row < band.end_row && !band.error; ++i) {
    const std::uint8_t* row = pixels + std::size_t{i} * stride;
    if (order == PixelOrder::bgrx) {
      bgrx_to_rgba(row, band.row.get(), width_, false);
      row = band.row.get();
    }
    sub_filter(row, row_bytes, band.group.get() + std::size_t{band.group_rows} * filtered_stride);
    ++band.group_rows;
    ++band.next_row;
    if (band.group_rows == kGroupRows || band.next_row == band.end_row) band.compress_group(filtered_stride);
  }
}

Result<std::vector<std::uint8_t>, std::string> PngBands::finish() {
  uLong adler = adler32(0, nullptr, 0);
  std::uint64_t deflated = 0;
  for (const auto& band : bands_) {
    if (band->error) return err(std::string(band->error));
    if (!band->complete) return err(std::string("rows are missing from the image"));
    adler = adler32_combine(adler, band->adler, static_cast<z_off_t>(band->filtered_length));
    deflated += band->deflated_length;
  }
  // zlib header: deflate with a 32 KiB window, the fastest level, no dictionary.
  const std::uint8_t zlib_header[2] = {0x78, 0x01};
  const std::uint8_t zlib_trailer[4] = {static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
                                        static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
  const std::uint64_t idat_length = sizeof zlib_header + deflated + sizeof zlib_trailer;
  if (idat_length > kMaxChunkLength) return err(std::string("compressed image is too large for PNG"));

  std::vector<std::uint8_t> out;
  const auto length = static_cast<std::size_t>(8 + 25 + 12 + idat_length + 12);
  out.reserve(length);
  populate(out.data(), length);
  const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out.insert(out.end(), signature, signature + 8);
  std::vector<std::uint8_t> header;
  append_u32(header, width_);
  append_u32(header, height_);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, adaptive filtering, no interlace
  append_chunk(out, "IHDR", {header});

  // The image data as one chunk.
  append_u32(out, static_cast<std::uint32_t>(idat_length));
  const std::size_t idat_start = out.size();
  out.insert(out.end(), {'I', 'D', 'A', 'T'});
  out.insert(out.end(), zlib_header, zlib_header + 2);
  for (const auto& band : bands_) {
    out.insert(out.end(), band->deflated.get(), band->deflated.get() + band->deflated_length);
  }
  out.insert(out.end(), zlib_trailer, zlib_trailer + 4);
  // The bands' own checksums, taken where they were compressed, joined.
  uLong crc = crc32(0, out.data() + idat_start, 4 + sizeof zlib_header);
  for (const auto& band : bands_) crc = crc32_combine(crc, band->crc, static_cast<z_off_t>(band->deflated_length));
  crc = crc32(crc, zlib_trailer, sizeof zlib_trailer);
  append_u32(out, static_cast<std::uint32_t>(crc));
  append_chunk(out, "IEND", {});
  return out;
}

Result<std::vector<std::uint8_t>, std::string> encode_png(std::uint32_t width, std::uint32_t height,
                                                          const std::uint8_t* pixels, std::size_t stride,
                                                          PixelOrder order, std::size_t cores) {
  auto planned = PngBands::plan(width, height, cores);
  if (!planned) return err(std::move(planned.error()));
  PngBands& bands = *planned;
  const auto feed = [&](std::size_t band) {
    bands.add_rows(band, pixels + std::size_t{bands.first_row(band)} * stride, stride,
                   bands.end_row(band) - bands.first_row(band), order);
  };
  std::vector<std::thread> helpers;
  helpers.reserve(bands.band_count());
  std::size_t inline_from = bands.band_count();
  for (std::size_t i = 1; i < bands.band_count(); ++i) {
    try {
      helpers.emplace_back(feed, i);
    } catch (...) {
      inline_from = i;  // no more threads (or no memory for one): the rest here
      break;
    }
  }
  feed(0);
  for (std::size_t i = inline_from; i < bands.band_count(); ++i) feed(i);
  for (auto& helper : helpers) helper.join();
  return bands.finish();
}

}  // namespace kiv::base
