#pragma once
// Message types by their full protobuf name (for tools and tests).

#include <string_view>

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace kiv::api_proto {

// The default instance of the schema message named `full_name` (for example
// "kiv.api.daemon.v1.GetRunRequest", or a google.protobuf well-known type),
// or null when the schema has no such message.
const google::protobuf::Message* prototype_for(std::string_view full_name);

}  // namespace kiv::api_proto
