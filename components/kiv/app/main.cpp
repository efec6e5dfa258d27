#include <string>
#include <vector>

#include "kiv/base/process_start.hpp"
#include "kiv/cli/entry.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/driver_overlay_macos/overlay_windows_access.hpp"
#include "kiv/platform/linux_x11/clipboard_holder.hpp"
#include "kiv/platform/linux_x11/x11_overlay_windows.hpp"
#include "kiv/platform/linux_x11/x11_platform.hpp"

int main(int argc, char** argv) {
  // Before anything opens a file or a connection: a closed standard
  // descriptor must not be taken by the trace store or the X socket.
  kiv::base::open_missing_standard_descriptors();
  kiv::base::ignore_broken_pipe_signal();
  namespace x11 = kiv::platform::linux_x11;
  if (argc >= 2 && argv[1] == std::string(x11::kClipboardHolderMarker)) {
    return x11::run_clipboard_holder_if_requested(std::vector<std::string>(argv, argv + argc)).value_or(2);
  }
  // The desktop is reached on the first native call that needs it, not here.
  kiv::driver_macos::native::install_platform_factory([] { return x11::make_x11_platform({}, "/proc/self/exe"); });
  kiv::driver_overlay_macos::install_overlay_windows_factory([] { return x11::make_x11_overlay_windows(); });
  kiv::cli::run_main(argc, argv);
}
