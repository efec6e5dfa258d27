#pragma once

// What both ends of an HTTP/2 connection hand to nghttp2 for a stream: its
// queued body chunks, then its trailers.

#include <nghttp2/nghttp2.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kiv/http/exchange.hpp"

namespace kiv::http::detail {

inline nghttp2_nv name_value(const Header& field) {
  return {reinterpret_cast<std::uint8_t*>(const_cast<char*>(field.name.data())),
          reinterpret_cast<std::uint8_t*>(const_cast<char*>(field.value.data())), field.name.size(),
          field.value.size(), NGHTTP2_NV_FLAG_NONE};
}

// The fields of one HEADERS frame as nghttp2 takes them (it copies them):
// in place for the usual few, on the heap past that.
class NameValues {
 public:
  explicit NameValues(std::size_t most) : data_(most <= kInPlace ? in_place_.data() : (heap_.resize(most), heap_.data())) {}
  NameValues(const NameValues&) = delete;
  NameValues& operator=(const NameValues&) = delete;
  void push_back(const nghttp2_nv& field) { data_[size_++] = field; }
  const nghttp2_nv* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  static constexpr std::size_t kInPlace = 24;
  std::array<nghttp2_nv, kInPlace> in_place_;
  std::vector<nghttp2_nv> heap_;
  nghttp2_nv* data_;
  std::size_t size_ = 0;
};

// A body chunk queued for nghttp2, and who learns once it took it whole.
struct OutChunk {
  std::string data;
  std::size_t offset = 0;
  std::function<void(bool)> on_taken;
};

// A waiting read: one event at a time, or all that is left of a message
// that has wholly arrived.
template <typename Event>
struct EventReader {
  std::function<void(Event)> one;
  std::function<void(std::vector<Event>)> rest;
  explicit operator bool() const { return one || rest; }
  void operator()(Event event) {
    if (one) return one(std::move(event));
    std::vector<Event> events;
    events.push_back(std::move(event));
    rest(std::move(events));
  }
};

// Copies up to `length` queued bytes of `stream` into `buffer`; the callbacks
// of chunks taken whole are added to `taken` (to be called with true). Defers the stream when nothing
// is queued and it is not finishing.
template <typename Stream>
ssize_t read_queued(nghttp2_session* session, std::int32_t id, std::uint8_t* buffer, std::size_t length,
                    std::uint32_t* flags, Stream& stream, std::vector<std::function<void(bool)>>& taken) {
  std::size_t copied = 0;
  while (copied < length && !stream.out.empty()) {
    auto& chunk = stream.out.front();
    std::size_t n = std::min(length - copied, chunk.data.size() - chunk.offset);
    std::memcpy(buffer + copied, chunk.data.data() + chunk.offset, n);
    copied += n;
    chunk.offset += n;
    if (chunk.offset == chunk.data.size()) {
      if (chunk.on_taken) taken.push_back(std::move(chunk.on_taken));
      stream.out.pop_front();
    }
  }
  if (stream.out.empty() && stream.finishing) {
    *flags |= NGHTTP2_DATA_FLAG_EOF;
    if (!stream.trailers_out.empty()) {
      NameValues nva(stream.trailers_out.size());
      for (auto& field : stream.trailers_out) nva.push_back(name_value(field));
      if (nghttp2_submit_trailer(session, id, nva.data(), nva.size()) == 0) *flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
    }
    return static_cast<ssize_t>(copied);
  }
  if (copied == 0) {
    stream.deferred = true;
    return NGHTTP2_ERR_DEFERRED;
  }
  return static_cast<ssize_t>(copied);
}

}  // namespace kiv::http::detail
