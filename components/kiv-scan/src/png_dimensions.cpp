#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>

#include <png.h>

#include "kiv/scan/producer.hpp"
#include "png_file.hpp"

namespace kiv::scan {
namespace {

// What the decoder's callbacks share; trivially destructible, so that a
// long jump out of libpng skips no destructor. The bytes come from memory
// or, through a small buffer, from an open file.
struct Reading {
  const std::uint8_t* data = nullptr;
  int fd = -1;
  std::uint64_t size = 0;      // what may be read at most
  std::uint64_t position = 0;  // of the next byte handed to the decoder
  std::uint8_t buffer[16384] = {};
  std::uint64_t buffer_start = 0;
  std::size_t buffered = 0;
  char message[256] = {};
};

void on_error(png_structp png, png_const_charp message) {
  auto* reading = static_cast<Reading*>(png_get_error_ptr(png));
  std::strncpy(reading->message, message != nullptr ? message : "", sizeof(reading->message) - 1);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Fills the buffer at the reading's position; false at the end or on failure.
bool fill(Reading& reading) {
  std::uint64_t want = std::min<std::uint64_t>(sizeof(reading.buffer), reading.size - reading.position);
  ssize_t got;
  do {
    got = ::pread(reading.fd, reading.buffer, static_cast<std::size_t>(want), static_cast<off_t>(reading.position));
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return false;
  reading.buffer_start = reading.position;
  reading.buffered = static_cast<std::size_t>(got);
  return true;
}

void on_read(png_structp png, png_bytep out, png_size_t length) {
  auto* reading = static_cast<Reading*>(png_get_io_ptr(png));
  if (reading->size - reading->position < length) png_error(png, "Read Error: unexpected end of PNG data");
  if (reading->fd < 0) {
    std::memcpy(out, reading->data + reading->position, length);
    reading->position += length;
    return;
  }
  while (length > 0) {
    std::uint64_t offset = reading->position - reading->buffer_start;
    if (reading->position < reading->buffer_start || offset >= reading->buffered) {
      if (!fill(*reading)) png_error(png, "Read Error: unexpected end of PNG data");
      offset = 0;
    }
    std::size_t step = std::min<std::size_t>(length, reading->buffered - static_cast<std::size_t>(offset));
    std::memcpy(out, reading->buffer + offset, step);
    out += step;
    length -= step;
    reading->position += step;
  }
}

// Reads the signature and the chunks before the first image data; false
// with the decoder's message in `reading` on failure.
bool read_header(Reading& reading, png_uint_32& width, png_uint_32& height) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, on_error, on_warning);
  if (png == nullptr) {
    std::strncpy(reading.message, "out of memory", sizeof(reading.message) - 1);
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::strncpy(reading.message, "out of memory", sizeof(reading.message) - 1);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &reading, on_read);
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

kiv::base::Result<ScanImageDimensions, ScanProducerError> dimensions_of(Reading& reading) {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  if (!read_header(reading, width, height)) {
    return kiv::base::err(ScanProducerError::make(ScanProducerError::Kind::Io, reading.message));
  }
  return ScanImageDimensions{width, height};
}

}  // namespace

kiv::base::Result<ScanImageDimensions, ScanProducerError> png_dimensions(std::span<const std::uint8_t> bytes) {
  auto reading = std::make_unique<Reading>();
  reading->data = bytes.data();
  reading->size = bytes.size();
  return dimensions_of(*reading);
}

namespace detail {

kiv::base::Result<ScanImageDimensions, ScanProducerError> png_file_dimensions(int fd, std::uint64_t size) {
  auto reading = std::make_unique<Reading>();
  reading->fd = fd;
  reading->size = size;
  return dimensions_of(*reading);
}

}  // namespace detail

}  // namespace kiv::scan
