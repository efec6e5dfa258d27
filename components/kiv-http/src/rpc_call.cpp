#include <cstring>

#include "header_names.hpp"
#include "kiv/http/rpc.hpp"

namespace kiv::http::rpc {

namespace {

constexpr std::string_view kContentType = "application/grpc";

// Names that the response metadata never carries as headers.
bool reserved(std::string_view name) {
  static constexpr std::string_view kReserved[] = {"content-type", "grpc-status",   "grpc-message",
                                                   "grpc-status-details-bin", "grpc-encoding", "te",
                                                   "content-length", "transfer-encoding", "connection"};
  if (!name.empty() && name[0] == ':') return true;
  for (auto reserved_name : kReserved)
    if (detail::equal_ignoring_case(name, reserved_name)) return true;
  return false;
}

Headers status_fields(const Status& status) {
  Headers fields;
  fields.push_back({"grpc-status", std::to_string(static_cast<std::uint32_t>(status.code))});
  if (!status.message.empty()) fields.push_back({"grpc-message", percent_encode(status.message)});
  if (status.details) fields.push_back({"grpc-status-details-bin", base64_unpadded(*status.details)});
  for (const auto& field : status.metadata)
    if (!reserved(field.name)) fields.push_back(field);
  return fields;
}

}  // namespace

void CancellationToken::on_cancel(std::function<void()> callback) {
  {
    std::lock_guard lock(mutex_);
    if (!cancelled_.load()) {
      callbacks_.push_back(std::move(callback));
      return;
    }
  }
  callback();
}

void CancellationToken::cancel() {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_.exchange(true)) return;
    callbacks.swap(callbacks_);
  }
  for (auto& callback : callbacks) callback();
}

ServerCall::ServerCall(std::shared_ptr<Exchange> exchange, Limits limits)
    : exchange_(std::move(exchange)), limits_(limits), metadata_(exchange_->head().headers) {
  exchange_->set_body_limit(kNoBodyLimit);
  exchange_->on_cancel([token = token_] { token->cancel(); });
}

std::optional<Status> ServerCall::check_encoding() const {
  auto encoding = metadata_.get("grpc-encoding");
  if (!encoding || *encoding == "identity") return std::nullopt;
  Status status = Status::with(Code::unimplemented,
                               "Content is compressed with `" + std::string(*encoding) + "` which isn't supported");
  status.metadata.push_back({"grpc-accept-encoding", "identity"});
  return status;
}

bool ServerCall::take_frame(Frame& out) {
  if (read_failure_) {
    out = {Frame::Kind::failed, {}, *read_failure_};
    return true;
  }
  if (pending_.size() >= 5) {
    auto flag = static_cast<std::uint8_t>(pending_[0]);
    std::uint32_t length = 0;
    for (int i = 1; i <= 4; ++i) length = (length << 8) | static_cast<std::uint8_t>(pending_[static_cast<std::size_t>(i)]);
    if (flag == 1) {
      read_failure_ = Status::with(
          Code::internal, "protocol error: received message with compressed-flag but no grpc-encoding was specified");
    } else if (flag > 1) {
      read_failure_ = Status::with(Code::internal, "protocol error: received message with invalid compression flag: " +
                                                       std::to_string(flag) +
                                                       " (valid flags are 0 and 1), while sending request");
    } else if (length > limits_.decoding) {
      read_failure_ = Status::with(Code::out_of_range, "Error, decoded message length too large: found " +
                                                           std::to_string(length) + " bytes, the limit is: " +
                                                           std::to_string(limits_.decoding) + " bytes");
    }
    if (read_failure_) {
      pending_.clear();
      out = {Frame::Kind::failed, {}, *read_failure_};
      return true;
    }
    if (pending_.size() >= 5 + static_cast<std::size_t>(length)) {
      out.kind = Frame::Kind::message;
      pending_holds_.clear();
      if (pending_.size() == 5 + static_cast<std::size_t>(length)) {
        out.bytes = std::move(pending_);
        out.bytes.erase(0, 5);
        pending_.clear();
      } else {
        out.bytes.assign(pending_, 5, length);
        pending_.erase(0, 5 + static_cast<std::size_t>(length));
      }
      return true;
    }
  }
  if (body_ended_) {
    if (pending_.empty()) {
      out = {Frame::Kind::end, {}, Status{Code::ok, {}, std::nullopt, body_trailers_}};
    } else {
      read_failure_ = Status::with(Code::internal, "Unexpected EOF decoding stream.");
      pending_.clear();
      out = {Frame::Kind::failed, {}, *read_failure_};
    }
    return true;
  }
  return false;
}

void ServerCall::read(std::function<void(Frame)> on_frame) {
  Frame frame;
  bool ready = false;
  {
    std::lock_guard lock(mutex_);
    ready = take_frame(frame);
  }
  if (ready) {
    on_frame(std::move(frame));
    return;
  }
  pull(std::move(on_frame));
}

void ServerCall::pull(std::function<void(Frame)> on_frame) {
  exchange_->read_body([self = shared_from_this(), on_frame = std::move(on_frame)](BodyEvent event) mutable {
    {
      std::lock_guard lock(self->mutex_);
      switch (event.kind) {
        case BodyEvent::Kind::data:
          self->pending_ += event.data;
          if (event.hold) self->pending_holds_.push_back(std::move(event.hold));
          break;
        case BodyEvent::Kind::end:
          self->body_ended_ = true;
          self->body_trailers_ = std::move(event.trailers);
          break;
        case BodyEvent::Kind::failed:
          if (!self->read_failure_)
            self->read_failure_ = event.error == kOverBudget ? Status::with(Code::resource_exhausted, std::string(kOverBudgetMessage))
                                                             : Status::with(Code::cancelled, "call cancelled");
          break;
      }
    }
    self->read(std::move(on_frame));
  });
}

void ServerCall::send_headers(Headers metadata) {
  {
    std::lock_guard lock(mutex_);
    if (headers_sent_ || finished_) return;
    headers_sent_ = true;
  }
  Headers headers{{"content-type", std::string(kContentType)}};
  for (auto& field : metadata)
    if (!reserved(field.name)) headers.push_back(std::move(field));
  exchange_->respond(200, std::move(headers), false);
}

void ServerCall::send(std::string message, std::function<void(bool)> on_taken) {
  if (auto over = check_encoded_length(message.size(), limits_.encoding)) {
    send_headers();
    finish(*over);
    if (on_taken) on_taken(false);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (finished_) {
      if (on_taken) on_taken(false);
      return;
    }
  }
  send_headers();
  std::string framed = frame_prefix(message.size());
  if (message.size() < 64 * 1024) {
    framed += message;
    exchange_->write(std::move(framed), std::move(on_taken));
  } else {  // no copy of a large message
    exchange_->write(std::move(framed), nullptr);
    exchange_->write(std::move(message), std::move(on_taken));
  }
}

void ServerCall::finish(const Status& status) {
  bool trailers_only = false;
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = true;
    trailers_only = !headers_sent_;
    headers_sent_ = true;
  }
  Headers fields = status_fields(status);
  if (trailers_only) {
    fields.insert(fields.begin(), {"content-type", std::string(kContentType)});
    exchange_->respond(200, std::move(fields), true);
  } else {
    exchange_->finish(std::move(fields));
  }
}

bool ServerCall::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

void answer_out_of_memory(ServerCall& call) noexcept {
  try {
    call.finish(Status::with(Code::resource_exhausted, kOutOfMemory));
    return;
  } catch (...) {
  }
  try {
    call.exchange()->reset();
  } catch (...) {
  }
}

void answer_unknown_method(Exchange& exchange) {
  exchange.respond(200, {{"content-type", std::string(kContentType)}, {"grpc-status", "12"}}, true);
}

void ServiceServer::serve(const std::shared_ptr<Exchange>& exchange) const {
  const auto& path = exchange->head().path;
  for (const auto& method : methods_) {
    if (method.path == path) {
      auto call = std::make_shared<ServerCall>(exchange, limits_);
      answering_exhaustion(*call, [&] { method.start(call); });
      return;
    }
  }
  answer_unknown_method(*exchange);
}

void Router::mount(std::shared_ptr<const ServiceServer> server) { servers_.push_back(std::move(server)); }

namespace {
const ServiceServer* match(const std::vector<std::shared_ptr<const ServiceServer>>& servers, std::string_view path) {
  for (const auto& server : servers) {
    const auto& name = server->service_name();
    if (path.size() > name.size() + 2 && path[0] == '/' && path.substr(1, name.size()) == name &&
        path[name.size() + 1] == '/')
      return server.get();
  }
  return nullptr;
}
}  // namespace

bool Router::serves(std::string_view path) const { return match(servers_, path) != nullptr; }

void Router::route(const std::shared_ptr<Exchange>& exchange) const {
  if (const auto* server = match(servers_, exchange->head().path)) {
    server->serve(exchange);
  } else if (fallback_) {
    fallback_(exchange);
  } else {
    answer_unknown_method(*exchange);
  }
}

std::vector<std::string> Router::service_names() const {
  std::vector<std::string> names;
  for (const auto& server : servers_) names.push_back(server->service_name());
  return names;
}

}  // namespace kiv::http::rpc
