#include "kiv/cli/entry.hpp"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "kiv/cli/dispatch.hpp"
#include "kiv/cli/runtime.hpp"
#include "kiv/cli/verbosity.hpp"

namespace kiv::cli {

namespace {

void write_stderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// The Runner child serves the driver over its inherited socket; that role
// is not part of this build yet.
int run_local_driver_runner() {
  write_stderr("KIV local driver Runner failed: the Runner child is not built yet\n");
  return 1;
}

[[noreturn]] void end_process(int code) {
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads are abandoned with the process, not joined.
  ::_exit(code);
}

}  // namespace

std::optional<int> run_if_internal(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2 || arguments[1] != kRunnerMarker) return std::nullopt;
  if (arguments.size() == 3 && arguments[2] == "local-driver") return run_local_driver_runner();
  write_stderr("invalid internal KIV Runner invocation\n");
  return 2;
}

void run_main(int argc, char** argv) {
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);

  if (auto code = run_if_internal(arguments)) end_process(*code);

  auto runtime = Runtime::build();
  if (!runtime) {
    write_stderr("build KIV CLI runtime: " + runtime.error() + "\n");
    end_process(101);
  }

  // The root task: raw arguments without argument 0.
  std::vector<std::string> raw(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
  init_diagnostics(verbosity(raw));
  CommandResult result = run_os(raw, **runtime);
  end_process(exit_status(result));
}

}  // namespace kiv::cli
