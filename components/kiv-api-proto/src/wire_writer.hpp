#pragma once
// The encoder: exact length first, then the bytes in one pass, fields in
// number order.

#include <cstddef>
#include <string>

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace kiv::api_proto::detail {

std::size_t measure(const google::protobuf::Message& message);
void write(const google::protobuf::Message& message, std::string& out);

}  // namespace kiv::api_proto::detail
