// One routed Runner operation over one WebSocket: Open (route and
// credential) first, then Inputs framed onto the Runner's call and its
// response messages as Outputs, then End and a close frame. The
// WebSocket's and the Runner session's callbacks arrive on their own
// strands; the operation's state keeps to a strand of its own. An Input's
// bytes stay charged to the WebSocket budget until the Runner's stream has
// taken its frame.

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <deque>
#include <new>

#include "kiv/api/transport/websocket/v1/websocket.pb.h"
#include "kiv/api_proto/codec.hpp"
#include "kiv/api_server/call_log.hpp"
#include "kiv/api_server/grpc_frames.hpp"
#include "kiv/api_server/invoke_transports.hpp"
#include "kiv/api_server/runner_proxy.hpp"
#include "kiv/endpoint/uri.hpp"
#include "kiv/http/connection_token.hpp"

namespace kiv::api_server {

namespace ws = kiv::api::transport::websocket::v1;
using kiv::http::WebSocket;
using kiv::http::rpc::Code;
using kiv::http::rpc::Status;
using Message = kiv::http::WebSocket::Message;

namespace {

constexpr const char* kSendFailed = "WebSocket send failed: connection closed";

class WebSocketOperation : public std::enable_shared_from_this<WebSocketOperation> {
 public:
  WebSocketOperation(const rest::RestState& state, std::shared_ptr<WebSocket> socket, kiv::http::RequestHead request,
                     std::optional<kiv::daemon::CallerId> upgrade_caller, kiv::http::ConnectionToken connection)
      : connection_(std::move(connection)),
        strand_(boost::asio::make_strand(*state.io)),
        open_timer_(strand_),
        socket_(std::move(socket)),
        control_(state.control),
        authenticator_(state.authenticator),
        request_(std::move(request)),
        upgrade_caller_(std::move(upgrade_caller)) {}

  void start() {
    boost::asio::post(strand_, [self = shared_from_this()] { self->guarded([&] { self->open(); }); });
  }

 private:
  void open() {
    socket_->set_message_limit(kOpenMessageLimit);
    open_timer_.expires_after(kOpenTime);
    open_timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
      auto me = weak.lock();
      if (error || !me || me->open_received_) return;
      me->guarded([&] { me->end(Status::with(Code::deadline_exceeded, "WebSocket Open not received within 10 seconds")); });
    });
    socket_->read(on_strand<Message>(&WebSocketOperation::on_first));
  }

  // Runs a step; one that ran out of memory ends the operation with
  // RESOURCE_EXHAUSTED, else closes the WebSocket with 1011.
  template <typename Step>
  void guarded(Step&& step) noexcept {
    try {
      step();
      return;
    } catch (const std::bad_alloc&) {
    }
    try {
      if (!ended_) {
        end(Status::with(Code::resource_exhausted, kiv::http::rpc::kOutOfMemory));
        return;
      }
    } catch (...) {
    }
    try {
      socket_->close(std::uint16_t{1011});
    } catch (...) {
    }
  }

  // A callback that continues on this operation's strand.
  template <typename Arg>
  std::function<void(Arg)> on_strand(void (WebSocketOperation::*step)(Arg)) {
    return [self = shared_from_this(), step](Arg value) {
      boost::asio::post(self->strand_, [self, step, value = std::move(value)]() mutable {
        self->guarded([&] { ((*self).*step)(std::move(value)); });
      });
    };
  }

  bool over() const { return ended_; }

  void on_first(Message message) {
    if (over()) return;
    open_received_ = true;
    open_timer_.cancel();
    switch (message.kind) {
      case Message::Kind::closed:
        return end(Status::with(Code::cancelled, "WebSocket closed before Open"));
      case Message::Kind::failed:
        return end(Status::with(Code::unavailable, message.data));
      case Message::Kind::binary:
        break;
      default:
        return end(Status::with(Code::invalid_argument, "first WebSocket message must be a binary ClientMessage"));
    }
    ws::ClientMessage first;
    if (auto decoded = kiv::api_proto::decode(message.data, first); !decoded)
      return end(Status::with(Code::invalid_argument, decoded.error().message));
    if (!first.has_open()) return end(Status::with(Code::invalid_argument, "first ClientMessage must contain Open"));
    open_ = std::move(*first.mutable_open());
    socket_->set_message_limit(kOperationMessageLimit);
    auto who = authenticator_.authenticate_websocket(upgrade_caller_ ? &*upgrade_caller_ : nullptr, open_.credential());
    if (!who) {
      log_refused_authentication(request_, who.error());
      return end(who.error());
    }
    // Its caller's now, and at work until End: never closed to make room.
    kiv::http::trust_connection(connection_, who->str());
    call_hold_ = kiv::http::hold_connection(connection_);
    kiv::daemon::RunnerRoute route{open_.runner_class(),
                                   open_.has_device_id() ? std::optional<std::string>(open_.device_id()) : std::nullopt,
                                   open_.has_run_id() ? std::optional<std::string>(open_.run_id()) : std::nullopt};
    control_->admit_routed_channel(*who, std::move(route), open_.service(), open_.method(),
                                   on_strand<kiv::daemon::ControlResult<kiv::daemon::RoutedOperation>>(
                                       &WebSocketOperation::on_admitted));
  }

  void on_admitted(kiv::daemon::ControlResult<kiv::daemon::RoutedOperation> admitted) {
    if (!admitted) return end(kiv::daemon::map_control_error(std::move(admitted).error()));
    operation_ = std::move(*admitted);
    // A Run that ends meanwhile ends the operation, saying why.
    operation_->permit->on_stop([weak = weak_from_this()](std::string why) {
      auto self = weak.lock();
      if (!self) return;
      boost::asio::post(self->strand_, [self, why = std::move(why)]() mutable {
        self->guarded([&] { self->end(run_ended(std::move(why))); });
      });
    });
    ws::ServerMessage ready;
    ready.mutable_ready();
    send(ready, [self = shared_from_this()] { self->start_call(); });
  }

  void start_call() {
    std::string path = "/" + open_.service() + "/" + open_.method();
    if (auto uri = kiv::endpoint::parse_uri(path); !uri)
      return end(Status::with(Code::invalid_argument, "invalid gRPC path: " + uri.error()));
    auto session = operation_->channel.session();
    if (!session) return end(runner_transport_failed("the Runner's connection is closed"));
    stream_ = session->open({"POST", path, {{"content-type", "application/grpc"}, {"te", "trailers"}}});
    read_input();
    read_output();
  }

  // Input: WebSocket messages into the queue, the queue into the call.

  void read_input() {
    if (over() || reading_input_) return;
    if (queue_.size() >= kInputQueueCapacity) return;  // a taken frame resumes reading
    reading_input_ = true;
    socket_->read(on_strand<Message>(&WebSocketOperation::on_input));
  }

  void on_input(Message message) {
    reading_input_ = false;
    if (over()) return;
    switch (message.kind) {
      case Message::Kind::closed:
        return end(Status::with(Code::cancelled, "WebSocket closed before the operation ended"));
      case Message::Kind::failed:
        return end(Status::with(Code::unavailable, message.data));
      case Message::Kind::text:
        return end(Status::with(Code::invalid_argument, "WebSocket operation messages must be binary ClientMessage values"));
      case Message::Kind::ping:
      case Message::Kind::pong:
        return read_input();
      case Message::Kind::binary:
        break;
    }
    // An Input as clients encode it becomes its frame without a copy.
    if (auto frame = input_frame_in_place(message.data)) return queue_input(std::move(*frame), std::move(message.hold));
    ws::ClientMessage next;
    if (auto decoded = kiv::api_proto::decode(message.data, next); !decoded)
      return end(Status::with(Code::invalid_argument, decoded.error().message));
    std::string().swap(message.data);  // decoded: its bytes go now, not with the message
    switch (next.message_case()) {
      case ws::ClientMessage::MESSAGE_NOT_SET:
        return end(Status::with(Code::invalid_argument, "ClientMessage has no message"));
      case ws::ClientMessage::kOpen:
        return end(Status::with(Code::invalid_argument, "Open may appear only once"));
      case ws::ClientMessage::kInput: {
        if (half_closed_) return end(Status::with(Code::failed_precondition, "input received after HalfClose"));
        auto frame = encode_grpc_frame(next.input().payload());
        if (!frame) return end(Status::with(Code::out_of_range, "Protobuf input exceeds the gRPC frame length"));
        return queue_input(std::move(*frame), std::move(message.hold));
      }
      case ws::ClientMessage::kHalfClose:
        if (half_closed_) return end(Status::with(Code::failed_precondition, "HalfClose may appear only once"));
        half_closed_ = true;
        write_input();
        return read_input();
      case ws::ClientMessage::kCancel:
        return end(Status::with(Code::cancelled, next.cancel().reason()));
    }
  }

  void queue_input(std::string frame, std::shared_ptr<void> hold) {
    if (half_closed_) return end(Status::with(Code::failed_precondition, "input received after HalfClose"));
    queue_.push_back({std::move(frame), std::move(hold)});
    write_input();
    read_input();
  }

  void write_input() {
    if (over() || writing_input_) return;
    if (queue_.empty()) {
      if (half_closed_ && !finished_input_) {
        finished_input_ = true;
        stream_->finish({});
      }
      return;
    }
    writing_input_ = true;
    // The frame goes to the stream, its charge with it: given back once the
    // stream has taken the frame or dropped it.
    stream_->write(std::move(queue_.front().frame),
                   [hold = std::move(queue_.front().hold), taken = on_strand<bool>(&WebSocketOperation::on_input_taken)](
                       bool done) { taken(done); });
  }

  void on_input_taken(bool taken) {
    writing_input_ = false;
    if (over()) return;
    if (!taken) return end(Status::with(Code::cancelled, "Runner stopped receiving input"));
    queue_.pop_front();
    write_input();
    read_input();
  }

  // Output: the Runner's response messages as Outputs, then its status.

  void read_output() {
    if (over()) return;
    stream_->read(on_strand<kiv::http::ResponseEvent>(&WebSocketOperation::on_output));
  }

  void on_output(kiv::http::ResponseEvent event) {
    if (over()) return;
    switch (event.kind) {
      case kiv::http::ResponseEvent::Kind::head:
        head_ = std::move(event.headers);
        if (event.ended) return finish_output({});
        return read_output();
      case kiv::http::ResponseEvent::Kind::data:
        cutter_.append(event.data);
        return send_outputs();
      case kiv::http::ResponseEvent::Kind::end:
        if (cutter_.buffered() != 0) return end(Status::with(Code::internal, "Runner returned an incomplete gRPC frame"));
        return finish_output(event.headers);
      case kiv::http::ResponseEvent::Kind::failed:
        return end(runner_transport_failed(event.error));
    }
  }

  // Sends every whole message buffered, one after the other, then reads on.
  void send_outputs() {
    if (over()) return;
    if (auto length = cutter_.next_length(); length && *length > kResponseMessageLimit)
      return end(Status::with(Code::resource_exhausted, "Runner response message exceeds the " +
                                                            std::to_string(kResponseMessageLimit) + "-byte limit"));
    std::string payload;
    switch (cutter_.next(payload)) {
      case FrameCutter::Step::compressed:
        return end(Status::with(Code::unimplemented, "compressed Runner responses are not supported"));
      case FrameCutter::Step::more:
        return read_output();
      case FrameCutter::Step::message:
        break;
    }
    ws::ServerMessage output;
    output.mutable_output()->set_payload(std::move(payload));
    send(output, [self = shared_from_this()] { self->send_outputs(); });
  }

  void finish_output(const kiv::http::Headers& trailers) {
    auto status = runner_grpc_status(head_, trailers);
    if (!status) return end(Status::with(Code::internal, status.error()));
    if (*status == 0) return end(std::nullopt);
    auto message = runner_grpc_message(head_, trailers);
    if (!message) return end(Status::with(Code::internal, message.error()));
    end(Status::with(runner_code(*status), message->value_or("Runner operation failed")));
  }

  // Sends one ServerMessage; `then` runs once it is sent.
  void send(const ws::ServerMessage& message, std::function<void()> then) {
    socket_->send(kiv::api_proto::encode(message), true,
                  [self = shared_from_this(), then = std::move(then)](bool sent) {
                    boost::asio::post(self->strand_, [self, then, sent] {
                      self->guarded([&] {
                        if (self->over()) return;
                        if (!sent) return self->end(Status::with(Code::unavailable, kSendFailed));
                        then();
                      });
                    });
                  });
  }

  // The operation's end: the Runner's call and the operation go first,
  // then End and a close frame without a status code.
  void end(std::optional<Status> status) {
    if (ended_) return;
    ended_ = true;
    open_timer_.cancel();
    if (stream_) stream_->cancel();
    stream_.reset();
    operation_.reset();
    queue_.clear();
    call_hold_.reset();
    ws::ServerMessage message;
    auto* end = message.mutable_end();
    if (status) {
      end->set_grpc_status(static_cast<std::int32_t>(status->code));
      end->set_message(status->message);
    }
    socket_->send(kiv::api_proto::encode(message), true, nullptr);
    socket_->close(std::nullopt);
  }

  kiv::http::ConnectionToken connection_;
  std::shared_ptr<void> call_hold_;
  boost::asio::strand<boost::asio::io_context::executor_type> strand_;
  boost::asio::steady_timer open_timer_;
  std::shared_ptr<WebSocket> socket_;
  std::shared_ptr<kiv::daemon::Control> control_;
  Authenticator authenticator_;

  ws::Open open_;
  bool open_received_ = false;
  std::optional<kiv::daemon::RoutedOperation> operation_;
  std::shared_ptr<kiv::http::ClientStream> stream_;
  struct Queued {
    std::string frame;  // both moved to the stream once it is being written
    std::shared_ptr<void> hold;
  };
  std::deque<Queued> queue_;
  bool reading_input_ = false;
  bool writing_input_ = false;
  bool half_closed_ = false;
  bool finished_input_ = false;
  kiv::http::Headers head_;
  FrameCutter cutter_;
  bool ended_ = false;
  kiv::http::RequestHead request_;  // the upgrade's, for the diagnostics
  std::optional<kiv::daemon::CallerId> upgrade_caller_;  // as the upgrade request was authenticated
};

}  // namespace

PathHandler websocket_handler(const rest::RestState& state) {
  return [state](std::shared_ptr<kiv::http::Exchange> exchange, PathValues) {
    if (!exchange->head().upgrade) {
      exchange->respond(426, {{"upgrade", "websocket"}, {"content-length", "0"}}, true);
      return;
    }
    std::optional<kiv::daemon::CallerId> upgrade_caller;
    if (const auto* found = exchange->extensions().get<kiv::daemon::CallerId>()) upgrade_caller = *found;
    kiv::http::ConnectionToken connection;
    if (const auto* token = exchange->extensions().get<kiv::http::ConnectionToken>()) connection = *token;
    auto socket = exchange->accept_websocket({});
    if (!socket) return;
    std::make_shared<WebSocketOperation>(state, std::move(socket), exchange->head(), std::move(upgrade_caller),
                                         std::move(connection))
        ->start();
  };
}

}  // namespace kiv::api_server
