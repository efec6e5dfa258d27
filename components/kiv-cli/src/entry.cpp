#include "kiv/cli/entry.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kiv/cli/dispatch.hpp"
#include "kiv/cli/runtime.hpp"
#include "kiv/cli/verbosity.hpp"
#include "kiv/network/module.hpp"
#include "kiv/network/runner_entries.hpp"
#include "runner/process_local_driver.hpp"

namespace kiv::cli {

namespace {

void write_stderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// The Runner child: the network module serves the driver services on
// descriptor 3, each call coming back to this process's driver.
int run_local_driver_runner() {
  constexpr const char* kFailed = "KIV local driver Runner failed: ";
  auto table = kiv::network::network_module();
  if (!table) {
    write_stderr(kFailed + table.error().message + "\n");
    return 1;
  }
  auto driver = runner::make_process_local_driver();
  auto outcome = (*table)->runner->serve_local_driver(*driver);
  switch (outcome.kind) {
    case kiv::network::RunnerOutcome::Kind::served: return 0;
    case kiv::network::RunnerOutcome::Kind::failed: break;
    case kiv::network::RunnerOutcome::Kind::runtime_not_built:
      write_stderr("build local Runner runtime: " + outcome.text + "\n");
      std::abort();
  }
  write_stderr(kFailed + outcome.text + "\n");
  return 1;
}

[[noreturn]] void end_process(int code) {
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
