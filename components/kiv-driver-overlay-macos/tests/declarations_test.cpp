// The overlay bridge's declarations: the functions and records in their
// argument orders, and the in-tree copy of the generated files.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "kiv/bridge_gen/bridge_files.hpp"
#include "kiv/bridge_gen/ide_task.hpp"

namespace kiv::driver_overlay_macos {
namespace {

namespace fs = std::filesystem;
using kiv::bridge_gen::TypeKind;

const fs::path kSource = KIV_DRIVER_OVERLAY_MACOS_SOURCE_DIR;

std::vector<std::string> names_of(const std::vector<kiv::bridge_gen::Field>& fields) {
  std::vector<std::string> names;
  for (const auto& field : fields) names.push_back(field.name);
  return names;
}

TEST(OverlayDeclarations, FunctionsAndRecordsInTheirOrders) {
  auto module = kiv::bridge_gen::read_declarations(kSource / "src/native/binding.bridge");
  ASSERT_TRUE(module) << module.error();
  ASSERT_EQ(module->handles.size(), 1u);
  EXPECT_EQ(module->handles[0].name, "NativeOverlayController");

  std::map<std::string, std::vector<std::string>> params;
  std::vector<std::string> order;
  for (const auto& function : module->functions) {
    order.push_back(function.name);
    params[function.name] = names_of(function.params);
    if (function.name == "make_overlay_controller") {
      EXPECT_EQ(function.result.kind, TypeKind::Handle);
    } else {
      EXPECT_EQ(function.result.name, "NativeActionResponse") << function.name;
    }
    if (!function.params.empty() && function.name != "pump_overlay_events") {
      EXPECT_EQ(function.params[0].type.kind, TypeKind::Handle) << function.name;
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"make_overlay_controller", "show_overlay_outline", "show_overlay_status",
                                             "move_overlay_cursor", "move_overlay_cursor_svg", "hide_overlay_cursor",
                                             "shutdown_overlay_cursor", "pump_overlay_events"}));
  EXPECT_EQ(params["show_overlay_outline"],
            (std::vector<std::string>{"controller", "layer_id", "x", "y", "width", "height", "label", "red", "green",
                                      "blue", "alpha", "border_width", "corner_radius", "duration_ms"}));
  EXPECT_EQ(params["show_overlay_status"],
            (std::vector<std::string>{"controller", "layer_id", "x", "y", "text", "foreground_red", "foreground_green",
                                      "foreground_blue", "foreground_alpha", "background_red", "background_green",
                                      "background_blue", "background_alpha", "padding_top", "padding_right",
                                      "padding_bottom", "padding_left", "corner_radius", "duration_ms"}));
  std::vector<std::string> cursor{"controller",       "cursor_id",        "x",
                                  "y",                "label",            "variant",
                                  "duration_ms",      "foreground_red",   "foreground_green",
                                  "foreground_blue",  "foreground_alpha", "background_red",
                                  "background_green", "background_blue",  "background_alpha",
                                  "padding_top",      "padding_right",    "padding_bottom",
                                  "padding_left",     "corner_radius",    "sprite_size",
                                  "label_gap",        "shadow"};
  EXPECT_EQ(params["move_overlay_cursor"], cursor);
  cursor[5] = "svg";
  EXPECT_EQ(params["move_overlay_cursor_svg"], cursor);
  EXPECT_EQ(params["pump_overlay_events"], (std::vector<std::string>{"duration_ms"}));

  const auto* shadow = module->find_record("NativeCursorShadow");
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(names_of(shadow->fields), (std::vector<std::string>{"enabled", "red", "green", "blue", "alpha",
                                                                "blur_radius", "offset_x", "offset_y"}));
  const auto* response = module->find_record("NativeActionResponse");
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(names_of(response->fields), (std::vector<std::string>{"ok", "error_message", "recovery_hint"}));
}

std::map<std::string, std::string> files_under(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    files[fs::relative(entry.path(), root).string()] = text.str();
  }
  return files;
}

TEST(OverlayDeclarations, InTreeGeneratedFilesAreCurrent) {
  std::string pattern = ::testing::TempDir() + "kiv-overlay-bridge-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path temp = pattern;
  auto header = kiv::bridge_gen::generate_one_native_bridge_for_ide(temp, kSource / "src/native/binding.bridge", "out",
                                                                    "kiv_driver_overlay_macos");
  ASSERT_TRUE(header) << header.error();
  auto fresh = files_under(temp / "out");
  auto in_tree = files_under(kSource / "native/KivMacosOverlayNative/Generated");
  fs::remove_all(temp);
  ASSERT_EQ(fresh.size(), 5u);
  for (const auto& [name, text] : fresh)
    EXPECT_TRUE(in_tree[name] == text) << name << " is stale: run `kiv --xtask generate-native-bridge`";
  EXPECT_EQ(in_tree.size(), fresh.size());
}

}  // namespace
}  // namespace kiv::driver_overlay_macos
