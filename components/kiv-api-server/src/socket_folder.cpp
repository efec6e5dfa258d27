// The folder an API socket goes in: reached the way the kernel will reach
// it when binding (kiv::base::open_trusted_folder). Nobody but this user
// (and root) may be able to rename the socket or a folder above it, or the
// socket could be swapped for another program's while the daemon serves.

#include "kiv/api_server/listeners.hpp"
#include "kiv/base/trusted_folder.hpp"

namespace kiv::api_server {

kiv::base::Status<std::string> prepare_socket_folder(const std::filesystem::path& socket) {
  const std::filesystem::path folder = socket.parent_path();
  auto opened = kiv::base::open_trusted_folder(folder);
  if (opened) return kiv::base::Ok{};
  const auto& failure = opened.error();
  if (failure.step == kiv::base::FolderError::Step::Refused)
    return kiv::base::err("refusing API Unix socket " + socket.string() + ": " +
                          (failure.last ? "its folder " : "the folder above it ") + failure.where.string() + " " +
                          failure.reason);
  const std::string shown = folder.empty() ? std::string(".") : folder.string();
  return kiv::base::err("failed to create API socket directory " + shown + ": " + failure.where.string() + ": " +
                        failure.reason);
}

}  // namespace kiv::api_server
