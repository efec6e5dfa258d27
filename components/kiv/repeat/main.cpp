// kiv-invoke-repeat [--repeat N] [--run RUN] COMMAND ARGS...: runs `kiv
// [--run RUN] invoke COMMAND ARGS...` N times in this one process, the way a
// long-lived frontend does, so that what stays warm between calls (the text
// recognition engine, loaded modules) is loaded once. With --run each call
// is routed to that Run's Runner. Exits with the last run's code, 2 on bad
// usage. Test-only, never installed.

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kiv/cli/invoke_frontend.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/platform/linux_x11/x11_platform.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  int repeat = 1;
  if (words.size() >= 2 && words[0] == "--repeat") {
    const std::string& count = words[1];
    auto parsed = std::from_chars(count.data(), count.data() + count.size(), repeat);
    if (parsed.ec != std::errc() || parsed.ptr != count.data() + count.size() || repeat < 1) {
      std::fprintf(stderr, "kiv-invoke-repeat: --repeat wants a positive count\n");
      return 2;
    }
    words.erase(words.begin(), words.begin() + 2);
  }
  kiv::cli::RootSelection selection;
  if (words.size() >= 2 && words[0] == "--run") {
    selection.run = words[1];
    words.erase(words.begin(), words.begin() + 2);
  }
  if (words.empty()) {
    std::fprintf(stderr, "usage: kiv-invoke-repeat [--repeat N] [--run RUN] COMMAND ARGS...\n");
    return 2;
  }
  kiv::driver_macos::native::install_platform_factory(
      [] { return kiv::platform::linux_x11::make_x11_platform({}, "/proc/self/exe"); });
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  int code = 0;
  for (int run = 0; run < repeat; ++run) {
    auto ran = kiv::cli::commands::invoke::run(words, selection, here);
    if (!ran) {
      std::fprintf(stderr, "error: %s\n", ran.error().c_str());
      return 1;
    }
    code = *ran;
  }
  return code;
}
