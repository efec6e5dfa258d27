#pragma once
// Turns bridge declarations into C and C++ source text.
//
// For a component `kiv_<area>` the generated header `<component>.h` holds the
// C structs of the records (owned strings and vectors from the core support
// files), a free function per record and the `extern "C"` functions; for C++
// it adds the value types `kiv::<area>::native::<Record>`, the declarations of
// the native functions (written by hand in plain C++) and the wrappers in
// `kiv::<area>::bridge` that callers use. The glue `<component>.cpp` defines
// the C functions (convert, call the native function, convert back) and the
// wrappers (convert, call the C function, convert back and release).

#include <string>
#include <string_view>

#include "kiv/base/result.hpp"
#include "kiv/bridge_gen/declarations.hpp"

namespace kiv::bridge_gen {

inline constexpr std::string_view kCoreHeaderName = "kiv_bridge_core.h";
inline constexpr std::string_view kCoreSourceName = "kiv_bridge_core.c";
inline constexpr std::string_view kGlueExtension = ".cpp";

struct GeneratedBridge {
  std::string header;
  std::string glue;
};

// `declarations_name` is mentioned in the generated comments (a file name, so
// the output does not depend on where the tree lives).
kiv::base::Result<GeneratedBridge, std::string> generate_bridge(const Module& module, std::string_view component,
                                                                std::string_view declarations_name);

// The shared string and vector types of every bridge, and their functions.
std::string core_header_text();
std::string core_source_text();

}  // namespace kiv::bridge_gen
