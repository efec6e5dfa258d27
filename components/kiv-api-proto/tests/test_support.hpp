#pragma once
// Helpers shared by the tests: hex text, messages by name, text format.

#include <memory>
#include <string>
#include <string_view>

#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>

#include "kiv/api_proto/messages.hpp"

namespace kiv::api_proto::testing {

inline std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

inline std::string unhex(std::string_view text) {
  std::string out;
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits.push_back(c);
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline std::unique_ptr<google::protobuf::Message> make(std::string_view full_name) {
  const google::protobuf::Message* prototype = prototype_for(full_name);
  if (prototype == nullptr) return nullptr;
  return std::unique_ptr<google::protobuf::Message>(prototype->New());
}

// A message of type `full_name` read from text format; null when either fails.
inline std::unique_ptr<google::protobuf::Message> from_text(std::string_view full_name, const std::string& text) {
  auto message = make(full_name);
  if (!message || !google::protobuf::TextFormat::ParseFromString(text, message.get())) return nullptr;
  return message;
}

}  // namespace kiv::api_proto::testing
