// The driver's declarations file states the whole bridge contract, and the
// in-tree copy of the generated files matches what the IDE task writes.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "kiv/bridge_gen/bridge_files.hpp"
#include "kiv/bridge_gen/ide_task.hpp"

namespace kiv::driver_macos {
namespace {

namespace fs = std::filesystem;
using namespace kiv::bridge_gen;

const fs::path kSource = KIV_DRIVER_MACOS_SOURCE_DIR;

std::string type_text(const Type& type) {
  switch (type.kind) {
    case TypeKind::I32:
      return "i32";
    case TypeKind::I64:
      return "i64";
    case TypeKind::U64:
      return "u64";
    case TypeKind::F64:
      return "f64";
    case TypeKind::Bool:
      return "bool";
    case TypeKind::String:
      return "string";
    case TypeKind::OptionalString:
      return "optional<string>";
    case TypeKind::VecI32:
      return "vec<i32>";
    case TypeKind::VecI64:
      return "vec<i64>";
    case TypeKind::VecF64:
      return "vec<f64>";
    case TypeKind::VecBool:
      return "vec<bool>";
    case TypeKind::VecU8:
      return "bytes";
    case TypeKind::VecString:
      return "vec<string>";
    case TypeKind::Enum:
    case TypeKind::Record:
    case TypeKind::Handle:
      return type.name;
  }
  return "?";
}

std::string signature(const FunctionDecl& function) {
  std::string out = function.name + "(";
  for (std::size_t i = 0; i < function.params.size(); ++i)
    out += (i ? ", " : "") + function.params[i].name + ": " + type_text(function.params[i].type);
  return out + ") -> " + type_text(function.result);
}

Module driver_module() {
  auto module = read_declarations(kSource / "src/native/binding.bridge");
  EXPECT_TRUE(module) << module.error();
  return module ? std::move(module).value() : Module{};
}

TEST(DriverDeclarations, ListEveryBridgeFunctionWithItsArguments) {
  const std::vector<std::string> expected = {
      "list_windows(request: NativeWindowListRequest) -> NativeWindowListResponse",
      "validate_input_target(pid: i64, window_number: i64, require_window_focus: bool) -> NativeActionResponse",
      "confirm_input_focus(pid: i64, window_number: i64) -> NativeActionResponse",
      "running_application_pid(bundle_id: string) -> i64",
      "bundle_ids_by_pid(request: NativeBundleIdsByPidRequest) -> NativeBundleIdsByPidResponse",
      "mutate_window(request: NativeWindowMutationRequest) -> NativeWindowMutationResponse",
      "list_displays() -> NativeDisplayListResponse",
      "click_point(x: f64, y: f64, button_code: i32, click_count: i64, click_interval_ms: u64) -> "
      "NativeActionResponse",
      "move_point(x: f64, y: f64, button_code: i32) -> NativeActionResponse",
      "click_window_point(pid: i64, window_number: i64, screen_x: f64, screen_y: f64, window_x: f64, window_y: f64, "
      "button_code: i32, click_count: i64, click_interval_ms: u64, window_strategy_code: i32) -> "
      "NativeActionResponse",
      "current_mouse_location() -> NativeMouseLocationResponse",
      "type_text_foreground(text: string, inter_char_delay_ms: u64) -> NativeActionResponse",
      "type_text_in_window(pid: i64, window_number: i64, text: string, inter_char_delay_ms: u64) -> "
      "NativeActionResponse",
      "press_key_foreground(key_code: i32) -> NativeActionResponse",
      "press_key_in_window(pid: i64, window_number: i64, key_code: i32) -> NativeActionResponse",
      "press_keys_foreground(key_codes: vec<i32>) -> NativeActionResponse",
      "press_keys_in_window(pid: i64, window_number: i64, key_codes: vec<i32>) -> NativeActionResponse",
      "hotkey_foreground(key_code: i32, command: bool, shift: bool, option: bool, control: bool) -> "
      "NativeActionResponse",
      "hotkey_in_window(pid: i64, window_number: i64, key_code: i32, command: bool, shift: bool, option: bool, "
      "control: bool) -> NativeActionResponse",
      "capture_window_image(request: NativeWindowCaptureRequest) -> NativeWindowCaptureResponse",
      "find_ocr_text(request: NativeOcrTextRequest) -> NativeOcrTextResponse",
      "find_ocr_text_rgba(request: NativeOcrRgbaRequest) -> NativeOcrTextResponse",
      "capture_clipboard() -> NativeClipboardSnapshotResponse",
      "restore_clipboard(snapshot_payload: string) -> NativeActionResponse",
      "set_clipboard_text(text: string) -> NativeActionResponse",
      "probe_permissions() -> NativePermissionProbeResponse",
      "capture_ax_tree(request: NativeAxTreeRequest) -> NativeAxTreeResponse",
      "set_ax_focused(request: NativeAxFocusRequest) -> NativeAxFocusResponse",
      "perform_ax_action(request: NativeAxActionRequest) -> NativeAxActionResponse",
      "inspect_ax_node(request: NativeAxNodeInspectionRequest) -> NativeAxNodeInspectionResponse",
      "find_visual_rows(request: NativeVisualRowsRequest) -> NativeVisualRowsResponse",
      "scroll_point(x: f64, y: f64, delta_x: f64, delta_y: f64) -> NativeActionResponse",
      "scroll_window_point(pid: i64, window_number: i64, screen_x: f64, screen_y: f64, window_x: f64, window_y: f64, "
      "delta_x: f64, delta_y: f64) -> NativeActionResponse",
      "request_human_approval(reason: string, timeout_ms: u64) -> NativeHumanApprovalResponse",
      "teach_next_click(prompt: string, timeout_ms: u64) -> NativeTeachClickResponse",
  };
  std::vector<std::string> actual;
  for (const auto& function : driver_module().functions) actual.push_back(signature(function));
  EXPECT_EQ(actual, expected);
}

TEST(DriverDeclarations, ResponsesEndWithTheFailureFields) {
  for (const auto& record : driver_module().records) {
    if (!record.name.ends_with("Response") || record.name == "NativePermissionProbeResponse") continue;
    ASSERT_GE(record.fields.size(), 2u) << record.name;
    const Field& message = record.fields[record.fields.size() - 2];
    const Field& hint = record.fields.back();
    EXPECT_EQ(message.name, "error_message") << record.name;
    EXPECT_EQ(hint.name, "recovery_hint") << record.name;
    EXPECT_EQ(message.type.kind, TypeKind::OptionalString) << record.name;
    EXPECT_EQ(hint.type.kind, TypeKind::OptionalString) << record.name;
  }
}

TEST(DriverDeclarations, EnumerationsCarryTheirTags) {
  std::map<std::string, std::vector<EnumCase>> enums;
  for (const auto& decl : driver_module().enums) enums[decl.name] = decl.cases;
  EXPECT_EQ(enums["NativePermissionStatus"],
            (std::vector<EnumCase>{{"Granted", 0}, {"Missing", 1}, {"TimedOut", 2}, {"Failed", 3}}));
  EXPECT_EQ(enums["NativeHumanApprovalStatus"],
            (std::vector<EnumCase>{{"Approved", 0}, {"Declined", 1}, {"TimedOut", 2}, {"Unavailable", 3}}));
  EXPECT_EQ(enums["NativeWindowMutationKind"],
            (std::vector<EnumCase>{
                {"MoveTo", 0}, {"Resize", 1}, {"SetFrame", 2}, {"Minimize", 3}, {"Restore", 4}, {"Zoom", 5}}));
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

TEST(DriverDeclarations, InTreeGeneratedFilesAreCurrent) {
  std::string pattern = ::testing::TempDir() + "kiv-driver-bridge-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path temp = pattern;
  auto header =
      generate_one_native_bridge_for_ide(temp, kSource / "src/native/binding.bridge", "out", "kiv_driver_macos");
  ASSERT_TRUE(header) << header.error();
  auto fresh = files_under(temp / "out");
  auto in_tree = files_under(kSource / "native/KivMacosNative/Generated");
  fs::remove_all(temp);
  ASSERT_EQ(fresh.size(), 5u);
  for (const auto& [name, text] : fresh)
    EXPECT_TRUE(in_tree[name] == text) << name << " is stale: run `kiv --xtask generate-native-bridge`";
  EXPECT_EQ(in_tree.size(), fresh.size());
}

}  // namespace
}  // namespace kiv::driver_macos
