#include "kiv/cli_network/first_party_runtime.hpp"

#include <unistd.h>

#include <cerrno>

#include "kiv/base/quote.hpp"
#include "kiv/base/unique_fd.hpp"

namespace kiv::cli_network::serve {

kiv::base::Result<std::filesystem::path, std::string> current_executable() {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return kiv::base::err(kiv::base::os_error_text(errno));
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

kiv::base::Result<FirstPartyRunnerRuntimes, std::string> first_party_runner_runtimes(
    const std::filesystem::path& store_root, const kiv::base::Result<std::filesystem::path, std::string>& executable) {
  if (!executable) return kiv::base::err("failed to resolve the kiv executable for Runner hosting: " + executable.error());
  auto state = store_root / "runner-state" / kiv::daemon::kFirstPartyRunnerClass;
  if (!kiv::base::is_valid_utf8(state.native()))
    return kiv::base::err("local Runner state path is not valid UTF-8: " + kiv::base::lossy_utf8(state.native()));
  FirstPartyRunnerRuntimes runtime;
  runtime.executable = *executable;
  runtime.arguments = {"__kiv-internal-runner", "local-driver"};
  runtime.environment.emplace("KIV_RUNNER_STATE_ROOT", state.native());
  return runtime;
}

}  // namespace kiv::cli_network::serve
