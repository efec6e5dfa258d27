// The raw invoke endpoint: one encoded request message in, one encoded
// response message (or a problem document) out.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <boost/asio/io_context.hpp>
#include <memory>
#include <mutex>

#include "body_reader.hpp"
#include "kiv/api_proto/codec.hpp"
#include "kiv/api_proto/messages.hpp"
#include "kiv/api_server/grpc_frames.hpp"
#include "kiv/api_server/invoke_transports.hpp"
#include "kiv/api_server/rest_error.hpp"
#include "kiv/api_server/runner_proxy.hpp"
#include "kiv/base/parse_int.hpp"
#include "kiv/endpoint/uri.hpp"

namespace kiv::api_server {

using kiv::http::Exchange;
using kiv::http::ResponseEvent;
using kiv::http::rpc::Status;

namespace {

const std::string kTooLarge = "Protobuf request exceeds the " + std::to_string(kRawRequestLimit) + "-byte limit";
const std::string kTooSlow =
    "Protobuf request not received whole within " + std::to_string(kRawRequestTime.count()) + " seconds";

RestError invalid_grpc(std::string message) { return {502, "invalid_grpc", std::move(message)}; }

// A body for a method of the schema's services that is not the method's
// request message is the caller's fault; other services are the Runner's
// to judge.
std::optional<RestError> not_the_request(const std::string& service, const std::string& method, std::string_view body) {
  const auto* described = google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(service);
  const auto* rpc = described ? described->FindMethodByName(method) : nullptr;
  if (rpc == nullptr) return std::nullopt;
  const auto* prototype = kiv::api_proto::prototype_for(rpc->input_type()->full_name());
  if (prototype == nullptr) return std::nullopt;
  std::unique_ptr<google::protobuf::Message> request(prototype->New());
  auto decoded = kiv::api_proto::decode(body, *request);
  if (decoded) return std::nullopt;
  return RestError{400, "invalid_argument",
                   "the body is not a " + rpc->input_type()->full_name() + ": " + decoded.error().message};
}

// The Runner's whole answer as one response message, or the error. A
// failure the Runner gives no words is named by the method called.
kiv::base::Result<std::string, RestError> unary_answer(const kiv::http::Headers& head, const kiv::http::Headers& trailers,
                                                       std::string body, const std::string& called) {
  auto status = runner_grpc_status(head, trailers);
  if (!status) return kiv::base::err(invalid_grpc(status.error()));
  if (*status != 0) {
    auto message = runner_grpc_message(head, trailers);
    const auto code = runner_code(*status);
    std::string text = message && *message                          ? std::move(**message)
                       : code == kiv::http::rpc::Code::unimplemented ? "the Runner has no method " + called
                                                                     : "Runner operation failed";
    return kiv::base::err(RestError::from(Status::with(code, std::move(text))));
  }
  if (body.size() < 5 || body[0] != 0) return kiv::base::err(invalid_grpc("Runner returned an invalid unary gRPC frame"));
  if (body.size() != 5 + *frame_length(body))
    return kiv::base::err(invalid_grpc("Runner returned more or less than one unary response"));
  body.erase(0, 5);
  return body;
}

// One call on the Runner's session, read whole; holds the operation until
// the answer is read or has failed.
struct RawCall : std::enable_shared_from_this<RawCall> {
  std::shared_ptr<Exchange> exchange;
  std::shared_ptr<kiv::http::ClientStream> stream;
  std::string called;  // "service/method"
  std::mutex mutex;
  std::optional<kiv::daemon::RoutedOperation> operation;
  bool answered = false;
  bool head_seen = false;
  kiv::http::Headers head;
  std::string body;

  void answer(kiv::base::Result<std::string, RestError> result) {
    {
      std::lock_guard lock(mutex);
      if (answered) return;
      answered = true;
      operation.reset();  // the permit and the channel go
    }
    if (result) answer_body(*exchange, 200, "application/protobuf", std::move(*result));
    else answer_problem(*exchange, result.error());
  }

  void read() {
    stream->read(answering_out_of_memory(exchange, [self = shared_from_this()](ResponseEvent event) {
      switch (event.kind) {
        case ResponseEvent::Kind::head:
          self->head_seen = true;
          self->head = std::move(event.headers);
          if (event.ended) self->answer(unary_answer(self->head, {}, {}, self->called));
          else self->read();
          return;
        case ResponseEvent::Kind::data:
          if (self->body.size() + event.data.size() > kRawResponseLimit) {
            self->stream->cancel();
            self->answer(kiv::base::err(invalid_grpc("Runner response exceeds the " + std::to_string(kRawResponseLimit) +
                                                     "-byte limit")));
            return;
          }
          self->body += event.data;
          self->read();
          return;
        case ResponseEvent::Kind::end:
          self->answer(unary_answer(self->head, event.headers, std::move(self->body), self->called));
          return;
        case ResponseEvent::Kind::failed:
          self->answer(kiv::base::err(RestError::from(runner_transport_failed(event.error))));
          return;
      }
    }));
  }
};

// The request as the Runner proxy sees it: POST of the method's path with
// the gRPC content type, the caller's other headers, no query.
kiv::base::Result<kiv::http::RequestHead, RestError> runner_head(const kiv::http::RequestHead& incoming,
                                                                 const std::string& service, const std::string& method) {
  std::string text = "/" + service + "/" + method;
  auto uri = kiv::endpoint::parse_uri(text);
  if (!uri) return kiv::base::err(RestError{400, "invalid_argument", "invalid gRPC method path: " + uri.error()});
  kiv::http::RequestHead head = incoming;
  head.method = "POST";
  head.path = uri->path.empty() ? "/" : uri->path;
  head.query = uri->query.value_or("");
  head.has_query = uri->query.has_value();
  std::erase_if(head.headers, [](const kiv::http::Header& field) {
    return field.name == "content-length" || field.name == "content-type" || field.name == "te";
  });
  head.headers.push_back({"content-type", "application/grpc"});
  head.headers.push_back({"te", "trailers"});
  return head;
}

void invoke(const rest::RestState& state, const std::shared_ptr<Exchange>& exchange, const std::string& service,
            const std::string& method, std::string body) {
  auto head = runner_head(exchange->head(), service, method);
  if (!head) {
    answer_problem(*exchange, head.error());
    return;
  }
  auto checked = check_routed_call(*head, exchange->extensions());
  if (!checked) {
    answer_problem(*exchange, RestError::from(checked.error()));
    return;
  }
  if (auto refusal = not_the_request(service, method, body)) {
    answer_problem(*exchange, *refusal);
    return;
  }
  auto frame = encode_grpc_frame(body);
  auto request = runner_request(*head);
  auto call = std::move(*checked);
  state.control->admit_routed_channel(
      call.caller, std::move(call.route), call.method.service, call.method.method,
      answering_out_of_memory(exchange, [exchange, request = std::move(request), frame = std::move(*frame), called = service + "/" + method](
          kiv::daemon::ControlResult<kiv::daemon::RoutedOperation> admitted) mutable {
        if (!admitted) {
          answer_problem(*exchange, RestError::from(kiv::daemon::map_control_error(std::move(admitted).error())));
          return;
        }
        auto session = admitted->channel.session();
        if (!session) {
          answer_problem(*exchange, RestError::from(runner_transport_failed("the Runner's connection is closed")));
          return;
        }
        auto raw = std::make_shared<RawCall>();
        raw->exchange = exchange;
        raw->called = std::move(called);
        raw->operation = std::move(*admitted);
        raw->stream = session->open(std::move(request));
        raw->stream->write(std::move(frame), nullptr);
        raw->stream->finish({});
        // A caller that leaves cancels the Runner's call and ends the operation.
        exchange->on_cancel([weak = std::weak_ptr<RawCall>(raw)] {
          if (auto self = weak.lock()) {
            self->stream->cancel();
            std::lock_guard lock(self->mutex);
            self->answered = true;
            self->operation.reset();
          }
        });
        // So does the end of its Run, which the caller is told.
        raw->operation->permit->on_stop([weak = std::weak_ptr<RawCall>(raw)](std::string why) {
          if (auto self = weak.lock()) {
            self->answer(kiv::base::err(RestError::from(run_ended(std::move(why)))));
            self->stream->cancel();
          }
        });
        raw->read();
      }));
}

}  // namespace

PathHandler raw_invoke_handler(const rest::RestState& state) {
  return [state](std::shared_ptr<Exchange> exchange, PathValues values) {
    auto length = kiv::http::find_header(exchange->head().headers, "content-length");
    if (length) {
      auto declared = kiv::base::parse_i64(*length);
      if (declared && *declared > static_cast<std::int64_t>(kRawRequestLimit)) {
        answer_problem(*exchange, {413, "request_too_large", kTooLarge});
        return;
      }
    }
    std::string service = std::move(values[0].second);
    std::string method = std::move(values[1].second);
    read_whole_body(*state.io, exchange, {kRawRequestLimit, kRawRequestTime},
                    answering_out_of_memory(exchange, [state, exchange, service = std::move(service), method = std::move(method)](
                        std::optional<BodyFailure> failure, std::string body) {
                      if (failure) {
                        if (failure->kind == BodyFailure::Kind::too_large)
                          answer_problem(*exchange, {413, "request_too_large", kTooLarge});
                        else if (failure->kind == BodyFailure::Kind::too_slow)
                          answer_problem(*exchange, {408, "request_timeout", kTooSlow});
                        else if (failure->kind == BodyFailure::Kind::over_budget)
                          answer_problem(*exchange, {503, "memory_budget_exceeded", failure->text});
                        else
                          answer_problem(*exchange, {400, "invalid_body", failure->text});
                        return;
                      }
                      invoke(state, exchange, service, method, std::move(body));
                    }));
  };
}

}  // namespace kiv::api_server
