#pragma once
// C++ spellings of declared types, shared by the generated glue and mapping.

#include <string>
#include <string_view>

#include "kiv/bridge_gen/declarations.hpp"

namespace kiv::bridge_gen {

// `scope` qualifies enum and record names ("" inside the native namespace).
std::string cpp_type(const Type& type, std::string_view scope);

}  // namespace kiv::bridge_gen
