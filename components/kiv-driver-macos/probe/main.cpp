// kiv-native-probe OP ['REQUEST_JSON']: calls one native bridge function on
// this machine's X desktop and prints its response as one compact JSON line.
// A request of "-" is read from standard input (large byte lists do not fit
// an argument). Exit 0 whenever the function returned, 2 on bad usage.
// Test-only.

#include <cstdio>
#include <iostream>
#include <iterator>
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
               "kiv-native-probe: %s\nusage: kiv-native-probe OP ['REQUEST_JSON' | -]\noperations:", problem.c_str());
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
  if (argc < 2 || argc > 3) return usage("expected an operation and at most one JSON request");
  const auto* operation = find_operation(argv[1]);
  if (!operation) return usage(std::string("unknown operation ") + argv[1]);

  std::string text = argc == 3 ? argv[2] : "{}";
  if (text == "-") text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  Json request = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded()) return bad_request("the request is not valid JSON");
  if (!request.is_object()) return bad_request("the request must be a JSON object");

  kiv::bridge_json::FieldReader reader(request);
  kiv::driver_macos::native::install_platform_factory([] { return kiv::platform::linux_x11::make_x11_platform({}, "/proc/self/exe"); });
  auto response = operation->call(reader);
  if (!response) return bad_request(std::string(operation->name) + ": " + reader.problem().value_or("bad request"));

  const std::string line = response->dump(-1, ' ', false, Json::error_handler_t::replace);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return 0;
}
