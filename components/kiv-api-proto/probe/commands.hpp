#pragma once
// The probe's commands and its byte-level input and output.

#include <string>
#include <string_view>

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace probe {

std::string read_stdin();
int write_stdout(std::string_view bytes);
// Prints `text` and a line feed on standard error; answers exit code 1.
int fail(const std::string& text);

int json_write(std::string_view input, google::protobuf::Message& message);
int json_read(std::string_view input, google::protobuf::Message& message, bool query);

}  // namespace probe
