#include "capture_call.hpp"

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/impl/client_unary_call.h>
#include <grpcpp/impl/rpc_method.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/impl/codegen/proto_utils.h>
#include <grpcpp/impl/serialization_traits.h>

#include "kiv/client/runner/interrupts.hpp"

namespace kiv::client::runner::detail {
namespace {

using kiv::base::err;

// Reads a message spread over gRPC slices.
class SliceReader {
 public:
  explicit SliceReader(std::vector<::grpc::Slice> slices) : slices_(std::move(slices)) {
    for (const auto& slice : slices_) size_ += slice.size();
  }

  std::size_t offset() const { return offset_; }
  std::size_t size() const { return size_; }

  bool byte(std::uint8_t& out) {
    if (!settle()) return false;
    out = slices_[index_].begin()[within_];
    advance(1);
    return true;
  }

  bool varint(std::uint64_t& out) {
    out = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      std::uint8_t b = 0;
      if (!byte(b)) return false;
      out |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }

  // Hands `n` bytes to `sink(data, size)` chunk by chunk.
  template <typename Sink>
  bool take(std::size_t n, Sink&& sink) {
    if (n > size_ - offset_) return false;
    while (n > 0) {
      if (!settle()) return false;
      std::size_t chunk = std::min(n, slices_[index_].size() - within_);
      sink(slices_[index_].begin() + within_, chunk);
      advance(chunk);
      n -= chunk;
    }
    return true;
  }

 private:
  bool settle() {
    while (index_ < slices_.size() && within_ == slices_[index_].size()) {
      ++index_;
      within_ = 0;
    }
    return index_ < slices_.size();
  }
  void advance(std::size_t n) {
    within_ += n;
    offset_ += n;
  }

  std::vector<::grpc::Slice> slices_;
  std::size_t index_ = 0;
  std::size_t within_ = 0;
  std::size_t offset_ = 0;
  std::size_t size_ = 0;
};

void append_varint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

// The three levels of the split: response, frame, image.
struct Parts {
  std::string response;  // every response field but the frame
  std::string frame;     // every frame field but the image
  std::string image;     // every image field but the pixels
  bool has_frame = false;
  bool has_image = false;
  std::vector<std::uint8_t> pixels;
  bool has_pixels = false;
};

// Reads the fields up to `end`, keeping them raw in `kept`, except the one
// numbered `descend`, which `inner(length)` reads.
template <typename Inner>
bool read_fields(SliceReader& reader, std::size_t end, std::string& kept, std::uint32_t descend, Inner&& inner) {
  while (reader.offset() < end) {
    std::uint64_t tag = 0;
    if (!reader.varint(tag)) return false;
    auto number = static_cast<std::uint32_t>(tag >> 3);
    auto wire_type = static_cast<int>(tag & 7);
    if (wire_type == 2) {
      std::uint64_t length = 0;
      if (!reader.varint(length) || length > end - reader.offset()) return false;
      if (number == descend) {
        if (!inner(static_cast<std::size_t>(length))) return false;
        continue;
      }
      append_varint(kept, tag);
      append_varint(kept, length);
      if (!reader.take(static_cast<std::size_t>(length), [&](const std::uint8_t* data, std::size_t n) {
            kept.append(reinterpret_cast<const char*>(data), n);
          })) {
        return false;
      }
      continue;
    }
    append_varint(kept, tag);
    if (wire_type == 0) {
      std::uint64_t value = 0;
      if (!reader.varint(value)) return false;
      append_varint(kept, value);
    } else if (wire_type == 1 || wire_type == 5) {
      std::size_t n = wire_type == 1 ? 8 : 4;
      if (n > end - reader.offset()) return false;
      if (!reader.take(n, [&](const std::uint8_t* data, std::size_t m) {
            kept.append(reinterpret_cast<const char*>(data), m);
          })) {
        return false;
      }
    } else {
      return false;
    }
  }
  return reader.offset() == end;
}

bool split(SliceReader& reader, Parts& parts) {
  return read_fields(reader, reader.size(), parts.response, 2, [&](std::size_t frame_length) {
    parts.has_frame = true;
    std::size_t frame_end = reader.offset() + frame_length;
    return read_fields(reader, frame_end, parts.frame, 1, [&](std::size_t image_length) {
      parts.has_image = true;
      std::size_t image_end = reader.offset() + image_length;
      return read_fields(reader, image_end, parts.image, 3, [&](std::size_t pixel_length) {
        parts.has_pixels = true;
        parts.pixels.clear();
        parts.pixels.reserve(pixel_length);
        return reader.take(pixel_length, [&](const std::uint8_t* data, std::size_t n) {
          parts.pixels.insert(parts.pixels.end(), data, data + n);
        });
      });
    });
  });
}

}  // namespace

// The response type gRPC deserializes into.
template <typename Response>
struct SplitResponse {
  SplitCapture<Response>* out = nullptr;
};

}  // namespace kiv::client::runner::detail

template <typename Response>
class grpc::SerializationTraits<kiv::client::runner::detail::SplitResponse<Response>, void> {
 public:
  static ::grpc::Status Deserialize(::grpc::ByteBuffer* buffer,
                                    kiv::client::runner::detail::SplitResponse<Response>* message) {
    using namespace kiv::client::runner::detail;
    std::vector<::grpc::Slice> slices;
    ::grpc::Status dumped = buffer->Dump(&slices);
    buffer->Clear();
    if (!dumped.ok()) return dumped;
    SliceReader reader(std::move(slices));
    Parts parts;
    const ::grpc::Status invalid(::grpc::StatusCode::INTERNAL, "failed to decode Protobuf message");
    if (!split(reader, parts)) return invalid;
    SplitCapture<Response>& out = *message->out;
    if (!out.response.ParseFromString(parts.response)) return invalid;
    if (parts.has_frame) {
      auto* frame = out.response.mutable_capture();
      if (!frame->ParseFromString(parts.frame)) return invalid;
      if (parts.has_image && !frame->mutable_image()->ParseFromString(parts.image)) return invalid;
    }
    out.pixels = std::move(parts.pixels);
    out.has_pixels = parts.has_pixels;
    return ::grpc::Status::OK;
  }
};

namespace kiv::client::runner::detail {

template <typename Request, typename Response>
CapabilityResult<SplitCapture<Response>> call_capture(const api::RoutedTransport& transport, std::string_view method,
                                                      const Request& request) {
  ::grpc::ClientContext context;
  if (auto prepared = transport.prepare(context); !prepared) {
    return err(capability_status(std::move(prepared).error()));
  }
  const std::string path(method);
  ::grpc::internal::RpcMethod rpc(path.c_str(), ::grpc::internal::RpcMethod::NORMAL_RPC);
  SplitCapture<Response> out;
  SplitResponse<Response> target{&out};
  InterruptibleCall interruptible(context);
  if (const ::grpc::Status* refused = interruptible.refused()) return err(capability_status(*refused));
  ::grpc::Status status = api::unary_status(
      ::grpc::internal::BlockingUnaryCall<Request, SplitResponse<Response>, ::grpc::protobuf::MessageLite,
                                          SplitResponse<Response>>(transport.channel().get(), rpc, &context, request,
                                                                   &target));
  if (!status.ok()) return err(capability_status(std::move(status)));
  return out;
}

template CapabilityResult<SplitCapture<pb::CaptureDisplayResponse>> call_capture(const api::RoutedTransport&,
                                                                                 std::string_view,
                                                                                 const pb::CaptureDisplayRequest&);
template CapabilityResult<SplitCapture<pb::CaptureRegionResponse>> call_capture(const api::RoutedTransport&,
                                                                                std::string_view,
                                                                                const pb::CaptureRegionRequest&);
template CapabilityResult<SplitCapture<pb::CaptureWindowResponse>> call_capture(const api::RoutedTransport&,
                                                                                std::string_view,
                                                                                const pb::CaptureWindowRequest&);

}  // namespace kiv::client::runner::detail
