#pragma once

// nghttp2's memory for one session: a session allocates and frees the same
// few sizes for every stream and frame (stream state, queued frames, header
// copies), so blocks up to 4 KiB go back to a free list of their size
// instead of to malloc, up to 32 KiB kept per session. Used on the
// session's strand only, like the session; outlives it (declare it before
// the session's pointer).

#include <nghttp2/nghttp2.h>

#include <array>
#include <cstddef>

namespace kiv::http::detail {

class H2Memory {
 public:
  H2Memory();
  ~H2Memory();
  H2Memory(const H2Memory&) = delete;
  H2Memory& operator=(const H2Memory&) = delete;

  nghttp2_mem* mem() { return &mem_; }

 private:
  static constexpr std::size_t kClasses = 7;  // 64 B to 4 KiB
  static constexpr std::size_t kKeptBytes = 32 * 1024;

  struct Block {
    Block* next;
  };

  void* allocate(std::size_t size);
  void release(void* pointer);
  void* resize(void* pointer, std::size_t size);

  nghttp2_mem mem_;
  std::array<Block*, kClasses> free_{};
  std::size_t kept_ = 0;  // bytes on the free lists
};

}  // namespace kiv::http::detail
