#pragma once
// Creating the local Device ID file at once or not at all: written to a
// private temporary file beside it, flushed, then linked to its name, which
// fails when the name exists.

#include <filesystem>
#include <string_view>

#include "kiv/base/result.hpp"

namespace kiv::daemon {

enum class DeviceIdFileStep { Create, Protect, Write, Flush, Exists };

struct DeviceIdFileError {
  DeviceIdFileStep step = DeviceIdFileStep::Create;
  int os_error = 0;
};

// `path` names the file; it is made in the open folder `folder`.
kiv::base::Status<DeviceIdFileError> create_device_id_file(int folder, const std::filesystem::path& path,
                                                           std::string_view contents);

}  // namespace kiv::daemon
