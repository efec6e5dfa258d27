#pragma once
// Cell texts of plain values.

#include <string>
#include <string_view>

namespace kiv::cli_common {

std::string table_value(const std::string& value);
std::string table_value(std::string_view value);
std::string table_value(const char* value);
// "true" or "false".
std::string table_value(bool value);
// Decimal digits without separators.
std::string table_value(unsigned int value);
std::string table_value(unsigned long value);
std::string table_value(unsigned long long value);

}  // namespace kiv::cli_common
