// Argument builders, matched values and common value checks.

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "cli_internal.hpp"

namespace kiv::base::cli {

Arg Arg::option(std::string id, std::string long_name, std::string value_name) {
  Arg arg;
  arg.id = std::move(id);
  arg.long_name = std::move(long_name);
  arg.value_name = std::move(value_name);
  arg.action = ArgAction::Set;
  return arg;
}

Arg Arg::flag(std::string id, std::string long_name) {
  Arg arg;
  arg.id = std::move(id);
  arg.long_name = std::move(long_name);
  arg.action = ArgAction::SetTrue;
  return arg;
}

Arg Arg::counter(std::string id, char short_name, std::string long_name) {
  Arg arg;
  arg.id = std::move(id);
  arg.short_name = short_name;
  arg.long_name = std::move(long_name);
  arg.action = ArgAction::Count;
  return arg;
}

Arg Arg::positional(std::string id, std::string value_name) {
  Arg arg;
  arg.id = std::move(id);
  arg.value_name = std::move(value_name);
  arg.action = ArgAction::Set;
  return arg;
}

bool Matches::contains(const std::string& id) const {
  auto it = entries_.find(id);
  return it != entries_.end() && (it->second.explicit_ || !it->second.values.empty());
}

bool Matches::explicitly(const std::string& id) const {
  auto it = entries_.find(id);
  return it != entries_.end() && it->second.explicit_;
}

std::optional<std::string> Matches::value(const std::string& id) const {
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.values.empty()) return std::nullopt;
  return it->second.values.back();
}

std::vector<std::string> Matches::values(const std::string& id) const {
  auto it = entries_.find(id);
  if (it == entries_.end()) return {};
  return it->second.values;
}

bool Matches::flag(const std::string& id) const { return explicitly(id); }

std::uint8_t Matches::count(const std::string& id) const {
  auto it = entries_.find(id);
  if (it == entries_.end()) return 0;
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(it->second.occurrences, 255));
}

Result<std::string> Matches::required_value(const std::string& id) const {
  if (auto found = value(id)) return *found;
  return err("the following required argument was not provided: " + id);
}

namespace {

template <typename T>
std::optional<std::string> check_integer(const std::string& value, T min, T max) {
  T parsed{};
  const char* first = value.data();
  const char* last = value.data() + value.size();
  if (!value.empty() && value[0] == '+') ++first;
  if (first == last) return std::string("cannot parse integer from empty string");
  auto [end, ec] = std::from_chars(first, last, parsed);
  if (ec == std::errc::result_out_of_range) {
    return std::string("number too large to fit in target type");
  }
  if (ec != std::errc() || end != last) return std::string("invalid digit found in string");
  if (parsed < min || parsed > max) {
    return value + " is not in " + std::to_string(min) + "..=" + std::to_string(max);
  }
  return std::nullopt;
}

}  // namespace

ValueCheck u16_value() {
  return [](const std::string& value) {
    return check_integer<std::uint32_t>(value, 0, std::numeric_limits<std::uint16_t>::max());
  };
}

ValueCheck u32_value() {
  return [](const std::string& value) {
    return check_integer<std::uint32_t>(value, 0, std::numeric_limits<std::uint32_t>::max());
  };
}

ValueCheck u64_value(std::uint64_t min) {
  return [min](const std::string& value) {
    return check_integer<std::uint64_t>(value, min, std::numeric_limits<std::uint64_t>::max());
  };
}

ValueCheck i64_value() {
  return [](const std::string& value) {
    return check_integer<std::int64_t>(value, std::numeric_limits<std::int64_t>::min(),
                                       std::numeric_limits<std::int64_t>::max());
  };
}

ValueCheck f64_value() {
  return [](const std::string& value) -> std::optional<std::string> {
    double parsed = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size()) {
      return std::string("invalid float literal");
    }
    return std::nullopt;
  };
}

}  // namespace kiv::base::cli
