#pragma once
// A root rectangle copied by the server a strip of rows at a time into a
// small ring of slots in a shared-memory segment, each strip handed on
// (converted to RGBA, or filtered and compressed into a PNG band) on helper
// threads while the server copies the next ones. A fresh segment costs the
// server and this process a page fault per page on first touch (expensive
// on virtual machines), so a ring of a few strips costs a fraction of a
// segment the size of the screen, and the work on the pixels overlaps the
// copy.

#include "capture_segment.hpp"
#include "kiv/platform/capture.hpp"

#include <cstddef>
#include <optional>

namespace kiv::platform::linux_x11 {

// About the bytes of one strip.
inline constexpr std::size_t kStripBytes = std::size_t{1} << 17;

// The pixels of the root rectangle (which lies on the root window), or
// nothing when the server cannot copy it through shared memory or its pixels
// are not 32-bit little-endian TrueColor with 8-bit channels, or a copy
// failed (the caller then takes another way unless the connection is lost:
// `x.alive()`).
std::optional<RgbaImage> capture_in_strips(XConnection& x, int left, int top, int width, int height,
                                           CaptureSegment& segment, std::size_t strip_bytes = kStripBytes);

// The same pixels as a PNG file; nothing as above, an error when the image
// cannot be encoded.
std::optional<Result<PngImage>> capture_png_in_strips(XConnection& x, int left, int top, int width, int height,
                                                      CaptureSegment& segment, std::size_t strip_bytes = kStripBytes);

}  // namespace kiv::platform::linux_x11
