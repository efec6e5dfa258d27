#include "kiv/bridge_gen/ide_task.hpp"

#include "kiv/base/unique_fd.hpp"
#include "kiv/bridge_gen/bridge_files.hpp"
#include "kiv/bridge_gen/generator.hpp"

namespace kiv::bridge_gen {

namespace fs = std::filesystem;

const std::vector<NativeBridgeTarget>& native_bridge_targets() {
  static const std::vector<NativeBridgeTarget> targets = {
      {"kiv_driver_macos", "components/kiv-driver-macos/src/native/binding.bridge",
       "components/kiv-driver-macos/native/KivMacosNative/Generated"},
      {"kiv_driver_overlay_macos", "components/kiv-driver-overlay-macos/src/native/binding.bridge",
       "components/kiv-driver-overlay-macos/native/KivMacosOverlayNative/Generated"},
  };
  return targets;
}

kiv::base::Result<std::vector<std::string>, std::string> generate_native_bridge_for_ide(
    const fs::path& working_directory) {
  std::vector<std::string> headers;
  for (const auto& target : native_bridge_targets()) {
    auto header =
        generate_one_native_bridge_for_ide(working_directory, target.declarations, target.output, target.component);
    if (!header) return kiv::base::err(header.error());
    headers.push_back(std::move(header).value());
  }
  return headers;
}

kiv::base::Result<std::string, std::string> generate_one_native_bridge_for_ide(const fs::path& working_directory,
                                                                               const fs::path& declarations,
                                                                               const fs::path& output,
                                                                               const std::string& component) {
  const fs::path declarations_path = working_directory / declarations;
  const fs::path out = working_directory / output;

  std::error_code ec;
  fs::create_directories(out, ec);
  if (!ec && !fs::is_directory(out, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec)
    return kiv::base::err("failed to create generated bridge directory " + out.string() + ": " +
                          kiv::base::os_error_text(ec.value()));

  auto module = read_declarations(declarations_path);
  if (!module) return kiv::base::err(module.error());

  auto written = write_bridge_files(*module, out, component, declarations_path.filename().string(), /*with_core=*/true);
  if (!written) return kiv::base::err(written.error());

  const fs::path header = out / kIdeHeaderName;
  const std::string text =
      "#include \"" + std::string(kCoreHeaderName) + "\"\n#include \"" + component + "/" + component + ".h\"\n";
  auto status = write_text_file(header, text);
  if (!status) return kiv::base::err("failed to write IDE bridging header " + header.string() + ": " + status.error());
  return header.string();
}

}  // namespace kiv::bridge_gen
