#pragma once
// How a handler gets its typed argument record out of its input.

#include <any>
#include <string>

#include "kiv/base/result.hpp"
#include "kiv/cli_invoke/arguments.hpp"
#include "kiv/cli_invoke/model.hpp"

namespace kiv::cli_invoke {

// The record from `typed_args` when it holds an A, else decoded from a copy
// of the argument map. Errors are the decoder's texts unchanged.
template <typename A>
kiv::base::Result<A, std::string> decode_args(const InvokeCommandInput& input) {
  if (input.typed_args) {
    if (const A* typed = std::any_cast<A>(input.typed_args.get())) return *typed;
  }
  const CommandArguments* arguments = find_command_arguments(input.command_id);
  if (!arguments || !arguments->decode) return kiv::base::err("no argument decoder for " + input.command_id);
  auto decoded = arguments->decode(input.args);
  if (!decoded) return kiv::base::err(std::move(decoded.error()));
  if (A* record = std::any_cast<A>(&*decoded)) return std::move(*record);
  return kiv::base::err("decoded arguments of " + input.command_id + " have another record type");
}

// What every handler does first: decode its record and, when the input came
// without a typed record, merge the record's encoding into the map. Errors
// become `command_failed` failures with the error text.
template <typename A>
kiv::base::Result<A, InvokeFailure> take_handler_args(InvokeCommandInput& input) {
  auto decoded = decode_args<A>(input);
  if (!decoded) return kiv::base::err(InvokeFailure::make(FailureCode::CommandFailed, std::move(decoded.error())));
  if (!input.typed_args) {
    const CommandArguments* arguments = find_command_arguments(input.command_id);
    auto encoded = arguments->encode(std::any(*decoded));
    if (!encoded) return kiv::base::err(InvokeFailure::make(FailureCode::CommandFailed, std::move(encoded.error())));
    for (auto& [key, value] : *encoded) input.args[key] = std::move(value);
  }
  return std::move(*decoded);
}

}  // namespace kiv::cli_invoke
