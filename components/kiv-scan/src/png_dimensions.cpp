#include <csetjmp>
#include <cstring>

#include <png.h>

#include "kiv/scan/producer.hpp"

namespace kiv::scan {
namespace {

// What the decoder's callbacks share; trivially destructible, so that a
// long jump out of libpng skips no destructor.
struct Reading {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t position = 0;
  char message[256] = {};
};

void on_error(png_structp png, png_const_charp message) {
  auto* reading = static_cast<Reading*>(png_get_error_ptr(png));
  std::strncpy(reading->message, message != nullptr ? message : "", sizeof(reading->message) - 1);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, png_size_t length) {
  auto* reading = static_cast<Reading*>(png_get_io_ptr(png));
  if (reading->size - reading->position < length) png_error(png, "Read Error: unexpected end of PNG data");
  std::memcpy(out, reading->data + reading->position, length);
  reading->position += length;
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

}  // namespace

kiv::base::Result<ScanImageDimensions, ScanProducerError> png_dimensions(std::span<const std::uint8_t> bytes) {
  Reading reading;
  reading.data = bytes.data();
  reading.size = bytes.size();
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  if (!read_header(reading, width, height)) {
    return kiv::base::err(ScanProducerError::make(ScanProducerError::Kind::Io, reading.message));
  }
  return ScanImageDimensions{width, height};
}

}  // namespace kiv::scan
