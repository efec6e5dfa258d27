#pragma once
// The typed calls that handler operations receive, and the adapters that
// run the three call shapes over a ServerCall. Messages are decoded and
// encoded with the strict codec. Include the `.pb.h` of the messages used.

#include <google/protobuf/message.h>

#include "kiv/api_proto/codec.hpp"
#include "kiv/http/rpc.hpp"

namespace kiv::http::rpc {

template <typename M>
std::optional<Status> decode_into(std::string_view bytes, M& message) {
  auto decoded = kiv::api_proto::decode(bytes, message);
  if (!decoded) return Status::with(Code::internal, decoded.error().message);
  return std::nullopt;
}

// What a handler operation gets besides the message.
class CallContext {
 public:
  explicit CallContext(std::shared_ptr<ServerCall> call) : call_(std::move(call)) {}
  const Metadata& metadata() const { return call_->metadata(); }
  Extensions& extensions() { return call_->extensions(); }
  // Fires when the client resets the stream or leaves.
  CancellationToken& cancellation() { return *call_->cancellation(); }
  const std::shared_ptr<ServerCall>& call() const { return call_; }

 protected:
  std::shared_ptr<ServerCall> call_;
};

// A unary call: the request, and one answer, a response or a status.
template <typename Req, typename Resp>
class UnaryCall : public CallContext {
 public:
  UnaryCall(std::shared_ptr<ServerCall> call, Req message) : CallContext(std::move(call)), request(std::move(message)) {}
  Req request;

  void respond(const Resp& response, Headers metadata = {}) {
    answering_exhaustion(*call_, [&] { answer(response, std::move(metadata)); });
  }
  void fail(const Status& status) { call_->finish(status); }

 private:
  void answer(const Resp& response, Headers metadata) {
    std::string bytes = kiv::api_proto::encode(response);
    if (auto over = check_encoded_length(bytes.size(), call_->limits().encoding)) {
      call_->send_headers(std::move(metadata));
      call_->finish(*over);
      return;
    }
    call_->send_headers(std::move(metadata));
    call_->send(std::move(bytes));
    call_->finish(Status{});
  }
};

// The response side of a streaming call: messages as they come, then a
// status. `fail` before any message gives a trailers-only answer.
template <typename Resp>
class ResponseStream : public CallContext {
 public:
  using CallContext::CallContext;
  void start(Headers metadata = {}) { call_->send_headers(std::move(metadata)); }
  // `on_taken(true)` once flow control took the message; false when the call is over.
  void send(const Resp& message, std::function<void(bool)> on_taken = {}) {
    answering_exhaustion(*call_, [&] { call_->send(kiv::api_proto::encode(message), std::move(on_taken)); });
  }
  void finish(const Status& status = {}) { call_->finish(status); }
  void fail(const Status& status) { call_->finish(status); }
  bool finished() const { return call_->finished(); }
};

template <typename Req, typename Resp>
class ServerStreamCall : public ResponseStream<Resp> {
 public:
  ServerStreamCall(std::shared_ptr<ServerCall> call, Req message)
      : ResponseStream<Resp>(std::move(call)), request(std::move(message)) {}
  Req request;
};

// One item of a decoded request stream.
template <typename Req>
struct StreamItem {
  enum class Kind { message, end, status };
  Kind kind = Kind::end;
  Req message;
  Status status;
};

template <typename Req, typename Resp>
class BidiCall : public ResponseStream<Resp> {
 public:
  using ResponseStream<Resp>::ResponseStream;
  // The next request message, decoded when asked; a framing or decoding
  // failure (or the client leaving) is a status item.
  void read(std::function<void(StreamItem<Req>)> on_item) {
    this->call_->read([call = this->call_, on_item = std::move(on_item)](Frame frame) {
      answering_exhaustion(*call, [&] { deliver(std::move(frame), on_item); });
    });
  }

 private:
  static void deliver(Frame frame, const std::function<void(StreamItem<Req>)>& on_item) {
    StreamItem<Req> item;
    if (frame.kind == Frame::Kind::end) {
      item.kind = StreamItem<Req>::Kind::end;
    } else if (frame.kind == Frame::Kind::failed) {
      item.kind = StreamItem<Req>::Kind::status;
      item.status = std::move(frame.status);
    } else if (auto failure = decode_into(frame.bytes, item.message)) {
      item.kind = StreamItem<Req>::Kind::status;
      item.status = std::move(*failure);
    } else {
      item.kind = StreamItem<Req>::Kind::message;
    }
    on_item(std::move(item));
  }
};

// The answer of an operation that a handler does not serve.
template <typename Req, typename Resp>
void answer_default(UnaryCall<Req, Resp>& call, const Status& status) {
  if (status.ok()) call.respond(Resp{});
  else call.fail(status);
}
template <typename Resp>
void answer_default(ResponseStream<Resp>& call, const Status& status) {
  call.finish(status);
}

namespace detail {

// Reads the whole request of a unary or server-streaming call: the first
// message decoded, further ones decoded and dropped, the trailers added to
// the metadata; then `ready(request)` or the call ends with the status.
template <typename Req>
class RequestReader : public std::enable_shared_from_this<RequestReader<Req>> {
 public:
  RequestReader(std::shared_ptr<ServerCall> call, std::function<void(Req)> ready)
      : call_(std::move(call)), ready_(std::move(ready)) {}

  void start() {
    if (auto refused = call_->check_encoding()) {
      call_->finish(*refused);
      return;
    }
    next();
  }

 private:
  void next() {
    call_->read([self = this->shared_from_this()](Frame frame) {
      answering_exhaustion(*self->call_, [&] { self->on_frame(std::move(frame)); });
    });
  }
  void on_frame(Frame frame) {
    switch (frame.kind) {
      case Frame::Kind::failed:
        call_->finish(frame.status);
        return;
      case Frame::Kind::end:
        if (!have_first_) {
          call_->finish(Status::with(Code::internal, "Missing request message."));
          return;
        }
        call_->add_trailers(frame.status.metadata);
        ready_(std::move(request_));
        return;
      case Frame::Kind::message:
        if (!have_first_) {
          if (auto failure = decode_into(frame.bytes, request_)) {
            call_->finish(*failure);
            return;
          }
          have_first_ = true;
        } else {
          Req dropped;
          if (auto failure = decode_into(frame.bytes, dropped)) {
            call_->finish(*failure);
            return;
          }
        }
        next();
        return;
    }
  }

  std::shared_ptr<ServerCall> call_;
  std::function<void(Req)> ready_;
  Req request_;
  bool have_first_ = false;
};

}  // namespace detail

// The adapters: each starts a call of its shape with the handler's operation.
template <typename Req, typename Resp>
void run_unary(std::shared_ptr<ServerCall> call, std::function<void(UnaryCall<Req, Resp>)> operation) {
  auto reader = std::make_shared<detail::RequestReader<Req>>(call, [call, operation = std::move(operation)](Req request) {
    operation(UnaryCall<Req, Resp>(call, std::move(request)));
  });
  reader->start();
}

template <typename Req, typename Resp>
void run_server_streaming(std::shared_ptr<ServerCall> call,
                          std::function<void(ServerStreamCall<Req, Resp>)> operation) {
  auto reader = std::make_shared<detail::RequestReader<Req>>(call, [call, operation = std::move(operation)](Req request) {
    operation(ServerStreamCall<Req, Resp>(call, std::move(request)));
  });
  reader->start();
}

template <typename Req, typename Resp>
void run_bidirectional(std::shared_ptr<ServerCall> call, std::function<void(BidiCall<Req, Resp>)> operation) {
  if (auto refused = call->check_encoding()) {
    call->finish(*refused);
    return;
  }
  answering_exhaustion(*call, [&] { operation(BidiCall<Req, Resp>(call)); });
}

}  // namespace kiv::http::rpc
