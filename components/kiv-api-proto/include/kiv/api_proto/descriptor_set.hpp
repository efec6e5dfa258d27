#pragma once
// The stored descriptor set of every schema file (with options and
// comments), and the cut of it that reflection serves for a list of services.

#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/result.hpp"

namespace kiv::api_proto {

// The encoded FileDescriptorSet built from the schema when the program was
// built: 28 files, each after the files it imports.
std::string_view stored_descriptor_set();

// The encoded FileDescriptorSet of the files that define `services` (full
// names) and of everything they import, each file once, in ascending byte
// order of the file names; each file record is the stored one, byte for
// byte. Errors: "invalid embedded descriptor set: {}", "unknown gRPC
// service: {}", "descriptor dependency is missing: {}". Nothing is cached.
base::Result<std::string> descriptor_set_for_services(const std::vector<std::string>& services);

namespace detail {
// The same cut over a given set (for tests of broken sets).
base::Result<std::string> descriptor_set_for_services_in(std::string_view set, const std::vector<std::string>& services);
}  // namespace detail

}  // namespace kiv::api_proto
