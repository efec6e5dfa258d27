#pragma once

// The writes of one end of an HTTP/2 connection, on its strand: what a turn
// of the strand submits goes out together, in one write after the handlers
// queued before it, so that many calls' heads and answers given in one turn
// cost the peer one wake-up, not one each.

#include <nghttp2/nghttp2.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kiv::http::detail {

// `Session` derives from it, is shared, and has `later(callback)` (post on
// the strand) and `write_out()` (write what `gather()` takes, if it may).
template <typename Session>
class H2Writes {
 public:
  // Runs `work` with the writes it causes held until it is over.
  template <typename F>
  void batched(F&& work) {
    {
      Hold hold(holding_);
      work();
    }
    if (holding_ == 0) flush();
  }

 protected:
  // Holds the writes while it lives, also when the work under it throws.
  class Hold {
   public:
    explicit Hold(int& holding) : holding_(holding) { ++holding_; }
    ~Hold() { --holding_; }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    int& holding_;
  };

  bool may_write() const { return !writing_ && !closed_ && !in_receive_ && !holding_ && session_; }

  // Posts one write of what this turn submitted, unless one is under way or
  // posted already, or writes are held.
  void flush() {
    if (flush_posted_ || !may_write()) return;
    flush_posted_ = true;
    auto& self = static_cast<Session&>(*this);
    self.later([session = self.shared_from_this()] {
      session->flush_posted_ = false;
      session->write_out();
    });
  }

  // Hands bytes read to nghttp2; what its callbacks submit waits for the
  // end of the read. A negative result is nghttp2's error.
  ssize_t take_in(const std::uint8_t* data, std::size_t length) {
    in_receive_ = true;
    ssize_t rv = nghttp2_session_mem_recv(session_, data, length);
    in_receive_ = false;
    return rv;
  }

  // Queues a body chunk for `stream`, which takes none unless `open`; an
  // empty chunk is taken at once. Whether the chunk was queued (the stream
  // is then to be resumed).
  template <typename Stream>
  bool queue_body(Stream& stream, bool open, std::string data, std::function<void(bool)> on_taken) {
    auto& self = static_cast<Session&>(*this);
    if (!open || data.empty()) {
      if (on_taken) self.later([cb = std::move(on_taken), taken = open] { cb(taken); });
      return false;
    }
    stream.out.push_back({std::move(data), 0, std::move(on_taken)});
    return true;
  }

  // Takes what nghttp2 has to send, up to 256 KiB, into write_buffer_, then
  // answers the body chunks it took whole. A negative result is nghttp2's
  // error (and nothing is answered).
  int gather() {
    write_buffer_.clear();
    while (write_buffer_.size() < 256 * 1024) {
      const std::uint8_t* data = nullptr;
      ssize_t n = nghttp2_session_mem_send(session_, &data);
      if (n < 0) return static_cast<int>(n);
      if (n == 0) break;
      write_buffer_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
    }
    for (auto& callback : taken_) static_cast<Session&>(*this).later([cb = std::move(callback)] { cb(true); });
    taken_.clear();
    return 0;
  }

  nghttp2_session* session_ = nullptr;  // deleted by Session's destructor, before its H2Memory
  std::vector<std::function<void(bool)>> taken_;  // body chunks nghttp2 took whole, see gather()
  std::array<std::uint8_t, 64 * 1024> read_buffer_{};
  std::string write_buffer_;
  bool writing_ = false;
  bool flush_posted_ = false;
  bool in_receive_ = false;
  int holding_ = 0;  // batched() under way: flush when it ends
  bool closed_ = false;
};

}  // namespace kiv::http::detail
