#include <google/protobuf/message.h>

#include "commands.hpp"
#include "kiv/api_proto/codec.hpp"
#include "kiv/api_proto/json.hpp"

namespace probe {

int json_write(std::string_view input, google::protobuf::Message& message) {
  if (auto status = kiv::api_proto::decode(input, message); !status) return fail(status.error().message);
  std::string out;
  if (auto status = kiv::api_proto::json::write(message, out); !status) return fail(status.error());
  return write_stdout(out);
}

int json_read(std::string_view input, google::protobuf::Message& message, bool query) {
  auto status = query ? kiv::api_proto::json::read_query(input, message) : kiv::api_proto::json::read_body(input, message);
  if (!status) {
    const auto& error = status.error();
    return fail(error.message + "\n" + (error.kind == kiv::api_proto::json::ReadFailure::Syntax ? "syntax" : "data"));
  }
  return write_stdout(kiv::api_proto::encode(message));
}

}  // namespace probe
