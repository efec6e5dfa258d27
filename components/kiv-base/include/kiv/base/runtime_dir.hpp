#pragma once
// The per-user folder for private sockets and lock files.

#include <filesystem>
#include <optional>
#include <string>

#include "kiv/base/result.hpp"

namespace kiv::base {

// $XDG_RUNTIME_DIR when it is set to an absolute path of a folder owned by
// the current user with mode 0700. Otherwise "kiv-<uid>" under the temporary folder
// ($TMPDIR when set to an absolute path, else /tmp), created 0700 when
// missing; an existing one is refused when it is a symbolic link or no
// folder, belongs to another user, or is open to group or others.
Result<std::filesystem::path> user_runtime_dir();
// Why $XDG_RUNTIME_DIR is set but not used, for diagnostics
// ("XDG_RUNTIME_DIR \"/run/user/1000\" is not used: its mode is 0755, not
// 0700"); nothing when it is unset or used.
std::optional<std::string> xdg_runtime_dir_refusal();

}  // namespace kiv::base

namespace kiv::base {

// The user's home folder: $HOME when it holds an absolute path, else the
// home folder of the user's password entry; nothing when neither gives one.
std::optional<std::filesystem::path> user_home_dir();
// $XDG_STATE_HOME/kiv when that variable holds an absolute path, else
// <home>/.local/state/kiv; nothing without a home folder.
std::optional<std::filesystem::path> user_state_dir();
// $XDG_CONFIG_HOME/kiv when that variable holds an absolute path, else
// <home>/.config/kiv; nothing without a home folder.
std::optional<std::filesystem::path> user_config_dir();

}  // namespace kiv::base
