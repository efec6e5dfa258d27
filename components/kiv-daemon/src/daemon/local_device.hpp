#pragma once
// The local Device: its persistent ID under the state root, and its record.

#include <filesystem>
#include <functional>
#include <string>

#include "kiv/api/daemon/v1/device.pb.h"
#include "kiv/base/result.hpp"

namespace kiv::daemon {

// Accepts "device_" and a UUID in one of its four text forms, or 64
// hexadecimal digits (returned in lower case); else "invalid local Device
// ID in {path}".
kiv::base::Result<std::string, std::string> validate_device_id(const std::filesystem::path& path,
                                                              std::string_view text);

// Creates "control" (0700 where it creates folders), then reads
// "control/device-id" or creates it atomically: a second daemon opening
// the same root at once reads the first one's ID.
// Every file is opened in the "control" folder that was checked;
// `folder_checked` runs right after the check (tests swap the folder).
kiv::base::Result<std::string, std::string> local_device_id(const std::filesystem::path& state_root,
                                                           const std::function<void()>& folder_checked = {});

// The local Device record: Linux, named by HOSTNAME (the host name when it
// is unset).
kiv::api::daemon::v1::Device local_device_record(const std::string& device_id);

}  // namespace kiv::daemon
