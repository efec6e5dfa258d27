#pragma once
// Readers and writers of single argument-map values, with the messages the
// map's readers report.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/cli.hpp"
#include "kiv/base/result.hpp"

namespace kiv::cli_invoke::arguments {

template <typename T>
using Read = kiv::base::Result<T, std::string>;

// Exactly "true" or "false".
Read<bool> read_flag(std::string_view text);
// An 8-bit unsigned value that is not 0.
Read<std::uint8_t> read_nonzero_u8(std::string_view text);
// The index of the variant named exactly `text`.
Read<std::size_t> read_variant(std::string_view text, std::span<const std::string_view> names);
// JSON text of an array of strings.
Read<std::vector<std::string>> read_string_list(std::string_view text);

// The float text rule (100 gives "100.0"); callers leave non-finite values out.
std::string write_float(double value);
// Compact JSON text of an array of strings.
std::string write_string_list(const std::vector<std::string>& items);

// Command-line value checks with the same grammar as the readers.
kiv::base::cli::ValueCheck float_check();
kiv::base::cli::ValueCheck click_count_check();

}  // namespace kiv::cli_invoke::arguments
