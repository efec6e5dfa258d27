// kiv-native-probe [--repeat N] OP ['REQUEST_JSON']: calls one native bridge
// function on this machine's X desktop and prints its response as one
// compact JSON line. A request of "-" is read from standard input (large byte
// lists do not fit an argument). --repeat calls the function N times in this
// process (for timing what stays warm between calls) and prints the last
// response. Exit 0 whenever the function returned, 2 on bad usage.
// Test-only.

#include <charconv>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/platform/linux_x11/clipboard_holder.hpp"
#include "kiv/platform/linux_x11/x11_platform.hpp"
#include "operations.hpp"

namespace {

using kiv::bridge_json::Json;

int bad_request(const std::string& problem) {
  std::fprintf(stderr, "kiv-native-probe: %s\n", problem.c_str());
  return 2;
}

int usage(const std::string& problem) {
  std::fprintf(stderr,
               "kiv-native-probe: %s\nusage: kiv-native-probe [--repeat N] OP ['REQUEST_JSON' | -]\noperations:",
               problem.c_str());
  for (const auto& operation : kiv::driver_macos::bridge_json::operations())
    std::fprintf(stderr, " %.*s", static_cast<int>(operation.name.size()), operation.name.data());
  std::fputc('\n', stderr);
  return 2;
}

const kiv::bridge_json::Operation* find_operation(std::string_view name) {
  for (const auto& operation : kiv::driver_macos::bridge_json::operations())
    if (operation.name == name) return &operation;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // The probe is also its own clipboard holder, so set contents outlive it.
  if (auto code = kiv::platform::linux_x11::run_clipboard_holder_if_requested(std::vector<std::string>(argv, argv + argc))) {
    return *code;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  int repeat = 1;
  if (args.size() >= 2 && args[0] == "--repeat") {
    const std::string& count = args[1];
    auto parsed = std::from_chars(count.data(), count.data() + count.size(), repeat);
    if (parsed.ec != std::errc() || parsed.ptr != count.data() + count.size() || repeat < 1)
      return usage("--repeat wants a positive count");
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty() || args.size() > 2) return usage("expected an operation and at most one JSON request");
  const auto* operation = find_operation(args[0]);
  if (!operation) return usage("unknown operation " + args[0]);

  std::string text = args.size() == 2 ? args[1] : "{}";
  if (text == "-") text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  Json request = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded()) return bad_request("the request is not valid JSON");
  if (!request.is_object()) return bad_request("the request must be a JSON object");

  kiv::driver_macos::native::install_platform_factory([] { return kiv::platform::linux_x11::make_x11_platform({}, "/proc/self/exe"); });
  std::optional<Json> response;
  for (int call = 0; call < repeat; ++call) {
    kiv::bridge_json::FieldReader reader(request);
    response = operation->call(reader);
    if (!response) return bad_request(std::string(operation->name) + ": " + reader.problem().value_or("bad request"));
  }

  const std::string line = response->dump(-1, ' ', false, Json::error_handler_t::replace);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return 0;
}
