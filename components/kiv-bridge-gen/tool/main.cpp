// kiv-bridge-gen: writes generated bridge files for the build.
//   kiv-bridge-gen core <out-dir>
//   kiv-bridge-gen bridge <declarations> <out-dir> <component>
//   kiv-bridge-gen json <declarations> <out-dir> <component>   (call table for test tools)
//   kiv-bridge-gen ide [working-directory]   (what `kiv --xtask generate-native-bridge` runs)

#include <cstdio>
#include <filesystem>
#include <string>

#include "kiv/bridge_gen/bridge_files.hpp"
#include "kiv/bridge_gen/ide_task.hpp"
#include "kiv/bridge_gen/json_mapping.hpp"

namespace {

int usage() {
  std::fputs(
      "usage: kiv-bridge-gen core <out-dir>\n"
      "       kiv-bridge-gen bridge <declarations> <out-dir> <component>\n"
      "       kiv-bridge-gen json <declarations> <out-dir> <component>\n"
      "       kiv-bridge-gen ide [working-directory]\n",
      stderr);
  return 2;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "kiv-bridge-gen: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc < 2) return usage();
  const std::string mode = argv[1];
  if (mode == "core" && argc == 3) {
    std::error_code ec;
    fs::create_directories(argv[2], ec);
    auto written = kiv::bridge_gen::write_core_files(argv[2]);
    return written ? 0 : fail(written.error());
  }
  if (mode == "bridge" && argc == 5) {
    const fs::path declarations = argv[2];
    auto module = kiv::bridge_gen::read_declarations(declarations);
    if (!module) return fail(module.error());
    auto written = kiv::bridge_gen::write_bridge_files(*module, argv[3], argv[4], declarations.filename().string(),
                                                       /*with_core=*/false);
    return written ? 0 : fail(written.error());
  }
  if (mode == "json" && argc == 5) {
    const fs::path declarations = argv[2];
    auto module = kiv::bridge_gen::read_declarations(declarations);
    if (!module) return fail(module.error());
    auto written =
        kiv::bridge_gen::write_json_mapping_file(*module, argv[3], argv[4], declarations.filename().string());
    return written ? 0 : fail(written.error());
  }
  if (mode == "ide" && argc <= 3) {
    std::error_code ec;
    fs::path working_directory = (argc == 3 ? fs::absolute(argv[2], ec) : fs::current_path(ec)).lexically_normal();
    if (ec) return fail(ec.message());
    auto headers = kiv::bridge_gen::generate_native_bridge_for_ide(working_directory);
    if (!headers) return fail(headers.error());
    for (const auto& header : *headers) std::printf("output: %s\n", header.c_str());
    return 0;
  }
  return usage();
}
