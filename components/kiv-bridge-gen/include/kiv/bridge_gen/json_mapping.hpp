#pragma once
// Turns bridge declarations into a JSON call table for test tools.
//
// For a component `kiv_<area>` the generated `<component>_json.cpp` defines,
// in `kiv::<area>::bridge_json`, `read_fields` for every record used as a
// request, `to_json` for every record used as a response, and
// `const std::vector<kiv::bridge_json::Operation>& operations()`: one entry per
// function that reads its arguments from a JSON object (the record's fields
// when the only parameter is a record, else the parameters by name), calls the
// function through the bridge wrappers and answers the result as JSON. The
// including target provides "bridge_json_fields.hpp" (FieldReader, FieldWriter,
// Json, Operation and `to_json_value` for plain values).

#include <filesystem>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"
#include "kiv/bridge_gen/declarations.hpp"

namespace kiv::bridge_gen {

kiv::base::Result<std::string, std::string> generate_json_mapping(const Module& module, std::string_view component,
                                                                  std::string_view declarations_name);

// Writes `<out>/<component>/<component>_json.cpp`; returns its path.
kiv::base::Result<std::filesystem::path, std::string> write_json_mapping_file(const Module& module,
                                                                              const std::filesystem::path& out,
                                                                              std::string_view component,
                                                                              std::string_view declarations_name);

}  // namespace kiv::bridge_gen
