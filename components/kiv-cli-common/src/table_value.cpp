#include "kiv/cli_common/table_value.hpp"

#include <charconv>

namespace kiv::cli_common {
namespace {

template <typename T>
std::string digits(T value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

}  // namespace

std::string table_value(const std::string& value) { return value; }
std::string table_value(std::string_view value) { return std::string(value); }
std::string table_value(const char* value) { return std::string(value); }
std::string table_value(bool value) { return value ? "true" : "false"; }
std::string table_value(unsigned int value) { return digits(value); }
std::string table_value(unsigned long value) { return digits(value); }
std::string table_value(unsigned long long value) { return digits(value); }

}  // namespace kiv::cli_common
