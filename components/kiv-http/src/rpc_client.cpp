#include "kiv/http/rpc_client.hpp"

#include <cstdlib>
#include <mutex>

#include "header_names.hpp"

namespace kiv::http::rpc {

using detail::equal_ignoring_case;

namespace {

Code code_of_http_status(int status) {
  switch (status) {
    case 400: return Code::internal;
    case 401: return Code::unauthenticated;
    case 403: return Code::permission_denied;
    case 404: return Code::unimplemented;
    case 429:
    case 502:
    case 503:
    case 504: return Code::unavailable;
    default: return Code::unknown;
  }
}

bool reserved(std::string_view name) {
  for (std::string_view r : {"grpc-status", "grpc-message", "grpc-status-details-bin", "content-type"})
    if (equal_ignoring_case(name, r)) return true;
  return false;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// grpc-timeout: at most 8 digits and a unit.
std::string timeout_text(std::chrono::milliseconds deadline) {
  auto ms = deadline.count() < 0 ? 0 : deadline.count();
  if (ms < 100'000'000) return std::to_string(ms) + "m";
  return std::to_string(std::min<long long>(ms / 1000, 99'999'999)) + "S";
}

struct Call : std::enable_shared_from_this<Call> {
  std::shared_ptr<ClientStream> stream;
  std::size_t decoding_limit = kDefaultDecodingLimit;
  std::function<void(UnaryResult)> on_done;
  std::function<void()> cancel_deadline;
  std::mutex mutex;
  UnaryResult result;
  int http_status = 0;
  std::string body;
  bool over_limit = false;

  void done(Status status) {
    std::function<void(UnaryResult)> callback;
    {
      std::lock_guard lock(mutex);
      if (!on_done) return;
      callback = std::move(on_done);
      on_done = nullptr;
    }
    if (cancel_deadline) cancel_deadline();
    result.status = std::move(status);
    if (!result.status.ok()) result.message.clear();
    callback(std::move(result));
  }

  void read() {
    stream->read([self = shared_from_this()](ResponseEvent event) {
      switch (event.kind) {
        case ResponseEvent::Kind::head:
          self->http_status = event.status;
          if (event.ended) {
            self->done(status_from_response(event.status, event.headers));
            return;
          }
          self->result.headers = std::move(event.headers);
          self->read();
          return;
        case ResponseEvent::Kind::data:
          if (!self->over_limit) {
            self->body += event.data;
            if (self->body.size() > self->decoding_limit + 5 + 5) self->over_limit = true;
          }
          self->read();
          return;
        case ResponseEvent::Kind::end:
          self->finish(event.headers);
          return;
        case ResponseEvent::Kind::failed:
          self->done(Status::with(event.error == "cancelled" ? Code::cancelled : Code::unavailable, event.error));
          return;
      }
    });
  }

  void finish(const Headers& trailers) {
    Status status = status_from_response(http_status, trailers);
    if (!status.ok()) {
      done(std::move(status));
      return;
    }
    if (body.size() < 5) {
      done(Status::with(Code::internal, body.empty() ? "Missing response message." : "Unexpected EOF decoding stream."));
      return;
    }
    auto flag = static_cast<unsigned char>(body[0]);
    std::size_t length = (static_cast<std::size_t>(static_cast<unsigned char>(body[1])) << 24) |
                         (static_cast<std::size_t>(static_cast<unsigned char>(body[2])) << 16) |
                         (static_cast<std::size_t>(static_cast<unsigned char>(body[3])) << 8) |
                         static_cast<std::size_t>(static_cast<unsigned char>(body[4]));
    if (flag != 0) {
      done(Status::with(Code::internal, "protocol error: received message with compressed-flag but no grpc-encoding was specified"));
      return;
    }
    if (length > decoding_limit) {
      done(Status::with(Code::resource_exhausted, "Error, decoded message length too large: found " +
                                                      std::to_string(length) + " bytes, the limit is: " +
                                                      std::to_string(decoding_limit) + " bytes"));
      return;
    }
    if (body.size() < 5 + length) {
      done(Status::with(Code::internal, "Unexpected EOF decoding stream."));
      return;
    }
    result.message = body.substr(5, length);
    done(std::move(status));
  }
};

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

Status status_from_response(int http_status, const Headers& fields) {
  Status status;
  auto code = find_header(fields, "grpc-status");
  if (!code) {
    if (http_status != 200)
      return Status::with(code_of_http_status(http_status), "HTTP status " + std::to_string(http_status));
    return Status::with(Code::unknown, "missing grpc-status");
  }
  std::string text(*code);
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 0 || value > 16) return Status::with(Code::unknown, "invalid grpc-status: " + text);
  status.code = static_cast<Code>(value);
  if (auto message = find_header(fields, "grpc-message")) status.message = percent_decode(*message);
  if (auto details = find_header(fields, "grpc-status-details-bin")) status.details = base64_decode(*details);
  for (const auto& field : fields)
    if (!reserved(field.name)) status.metadata.push_back(field);
  return status;
}

void unary_call(const std::shared_ptr<ClientSession>& session, std::string path, std::string request,
                CallOptions options, std::function<void(UnaryResult)> on_done) {
  OutgoingRequest head;
  head.method = "POST";
  head.path = std::move(path);
  head.headers = {{"content-type", "application/grpc"}, {"te", "trailers"}};
  if (options.deadline) head.headers.push_back({"grpc-timeout", timeout_text(*options.deadline)});
  for (auto& field : options.metadata) head.headers.push_back(std::move(field));
  auto call = std::make_shared<Call>();
  call->decoding_limit = options.decoding_limit;
  call->on_done = std::move(on_done);
  call->stream = session->open(std::move(head));
  if (options.deadline) {
    call->cancel_deadline = session->after(*options.deadline, [weak = std::weak_ptr<Call>(call)] {
      auto self = weak.lock();
      if (!self) return;
      self->stream->cancel();
      self->done(Status::with(Code::deadline_exceeded, "Deadline Exceeded"));
    });
  }
  std::string framed = frame_prefix(request.size());
  framed += request;
  call->stream->write(std::move(framed), {});
  call->stream->finish({});
  call->read();
}

}  // namespace kiv::http::rpc
