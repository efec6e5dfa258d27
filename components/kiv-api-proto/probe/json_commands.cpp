#include "commands.hpp"

#include <google/protobuf/message.h>

#include "kiv/api_proto/codec.hpp"

namespace probe {

int json_write(std::string_view, google::protobuf::Message&) { return fail("JSON form not built yet"); }
int json_read(std::string_view, google::protobuf::Message&, bool) { return fail("JSON form not built yet"); }

}  // namespace probe
