#pragma once
// One gRPC call served in process: the request body as given, the answer
// recorded (head, framed messages, trailers).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <google/protobuf/message.h>

#include "kiv/api_proto/codec.hpp"
#include "kiv/http/exchange.hpp"
#include "kiv/http/rpc.hpp"

namespace kiv::runner::testing {

inline std::string frame(const google::protobuf::Message& message) {
  std::string bytes = kiv::api_proto::encode(message);
  return kiv::http::rpc::frame_prefix(bytes.size()) + bytes;
}

class CallExchange : public kiv::http::Exchange {
 public:
  CallExchange(std::string path, std::string body) : body_(std::move(body)) {
    head_.method = "POST";
    head_.path = std::move(path);
    head_.headers = {{"content-type", "application/grpc"}, {"te", "trailers"}};
  }

  void set_body_limit(std::size_t) override {}
  void read_body(std::function<void(kiv::http::BodyEvent)> on_event) override {
    body_read_ = true;
    kiv::http::BodyEvent event;
    if (!body_.empty()) {
      event.data = std::move(body_);
      body_.clear();
    } else {
      event.kind = kiv::http::BodyEvent::Kind::end;
    }
    on_event(std::move(event));
  }
  void respond(int, kiv::http::Headers headers, bool end) override {
    head_fields_ = std::move(headers);
    ended_ = end;
  }
  void write(std::string data, std::function<void(bool)> on_taken) override {
    written_ += data;
    if (on_taken) on_taken(true);
  }
  void finish(kiv::http::Headers trailers) override {
    trailers_ = std::move(trailers);
    ended_ = true;
  }
  void reset() override { ended_ = true; }
  void on_cancel(std::function<void()> callback) override { cancel_ = std::move(callback); }

  bool ended() const { return ended_; }
  bool body_read() const { return body_read_; }
  // The grpc-status, "" while unanswered.
  std::string status() const { return field("grpc-status"); }
  std::string message() const { return field("grpc-message"); }
  std::optional<std::string> details() const {
    auto text = field("grpc-status-details-bin");
    if (text.empty()) return std::nullopt;
    return kiv::http::rpc::base64_decode(text);
  }
  // The response messages, unframed.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at + 5 <= written_.size()) {
      std::uint32_t length = 0;
      for (std::size_t i = 1; i <= 4; ++i) length = (length << 8) | static_cast<std::uint8_t>(written_[at + i]);
      out.push_back(written_.substr(at + 5, length));
      at += 5 + length;
    }
    return out;
  }
  void cancel() {
    if (cancel_) cancel_();
  }

 private:
  std::string field(std::string_view name) const {
    for (const auto* fields : {&trailers_, &head_fields_})
      if (auto value = kiv::http::find_header(*fields, name)) return std::string(*value);
    return {};
  }

  std::string body_;
  bool body_read_ = false;
  bool ended_ = false;
  kiv::http::Headers head_fields_;
  kiv::http::Headers trailers_;
  std::string written_;
  std::function<void()> cancel_;
};

}  // namespace kiv::runner::testing
