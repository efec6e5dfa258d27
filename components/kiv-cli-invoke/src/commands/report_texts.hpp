#pragma once
// Texts shared by the observation commands' reports and tables, and the
// result value in its written key order.

#include <cstdint>
#include <string>
#include <utility>

#include "kiv/base/json.hpp"
#include "kiv/base/result.hpp"
#include "kiv/cli_invoke/failure.hpp"
#include "kiv/cli_invoke/output.hpp"
#include "kiv/driver_common/geometry.hpp"

namespace kiv::cli_invoke::commands {

// "x,y wxh", each number rounded to a whole number, ties to even.
std::string frame_text(const kiv::driver_common::Rect& rect);
// The centre of `rect` as "x,y", rounded like frame_text.
std::string centre_text(const kiv::driver_common::Rect& rect);
// Exactly three decimal places: 2 gives "2.000".
std::string three_decimals(double value);
// "{width}x{height}".
std::string pixel_size_text(std::uint32_t width, std::uint32_t height);

// A command's own failure: code command_failed with the text.
inline InvokeFailure command_failed(std::string message) {
  return InvokeFailure::make(FailureCode::CommandFailed, std::move(message));
}

}  // namespace kiv::cli_invoke::commands
