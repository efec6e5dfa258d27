#pragma once
// The shared memory the X server copies screen pixels into.

#include "x_connection.hpp"

#include <cstddef>

namespace kiv::platform::linux_x11 {

// A segment attached to one connection's server, kept from one capture to
// the next: the server's and this process's page mappings of a fresh
// segment cost more than the copy itself, so a process that captures many
// times keeps one. The server lets go of it when the connection closes.
class CaptureSegment {
 public:
  CaptureSegment() = default;
  ~CaptureSegment();
  CaptureSegment(CaptureSegment&& other) noexcept;
  CaptureSegment& operator=(CaptureSegment&& other) noexcept;
  CaptureSegment(const CaptureSegment&) = delete;
  CaptureSegment& operator=(const CaptureSegment&) = delete;

  // A segment of at least `size` bytes attached to the server of `x`: the
  // one kept when it is large enough and on the same connection, else a
  // fresh one (the smaller one is detached first). Nothing when the server
  // cannot attach shared memory.
  XShmSegmentInfo* acquire(XConnection& x, std::size_t size);
  // Detaches the segment from the server of `x` (its connection) and from
  // this process.
  void release(XConnection& x);

 private:
  void unmap();

  XConnection* connection_ = nullptr;  // the connection the server attached it for
  XShmSegmentInfo info_{};
  std::size_t size_ = 0;
};

}  // namespace kiv::platform::linux_x11
