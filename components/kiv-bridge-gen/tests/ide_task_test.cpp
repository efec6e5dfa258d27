// The IDE generation task: placement, order, errors, and re-runs.

#include "kiv/bridge_gen/ide_task.hpp"

#include <gtest/gtest.h>

#include <map>

#include "temp_dir.hpp"

namespace kiv::bridge_gen {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

const fs::path kDriverDeclarations = "components/kiv-driver-macos/src/native/binding.bridge";
const fs::path kDriverOut = "components/kiv-driver-macos/native/KivMacosNative/Generated";
const fs::path kOverlayDeclarations = "components/kiv-driver-overlay-macos/src/native/binding.bridge";
const fs::path kOverlayOut = "components/kiv-driver-overlay-macos/native/KivMacosOverlayNative/Generated";

std::string fixture() { return read_file(std::string(KIV_BRIDGE_GEN_FIXTURES) + "/echo.bridge"); }

// Every regular file under `root` with its content.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = read_file(entry.path());
  return files;
}

TEST(NativeBridgeIde, OutsideTheRepositoryCreatesTheFirstOutputThenFailsOnItsDeclarations) {
  TempDir wd;
  auto result = generate_native_bridge_for_ide(wd.path());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "failed to read bridge declarations " + (wd.path() / kDriverDeclarations).string() +
                                ": No such file or directory (os error 2)");
  EXPECT_TRUE(fs::is_directory(wd.path() / kDriverOut));
  EXPECT_TRUE(fs::is_empty(wd.path() / kDriverOut));
  EXPECT_FALSE(fs::exists(wd.path() / kOverlayOut));  // the second target is not attempted
}

TEST(NativeBridgeIde, WritesTheFirstTargetAndStopsAtTheMissingOverlayDeclarations) {
  TempDir wd;
  write_file(wd.path() / kDriverDeclarations, fixture());
  auto result = generate_native_bridge_for_ide(wd.path());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "failed to read bridge declarations " + (wd.path() / kOverlayDeclarations).string() +
                                ": No such file or directory (os error 2)");

  const fs::path out = wd.path() / kDriverOut;
  auto files = snapshot(out);
  std::vector<std::string> names;
  for (const auto& [name, text] : files) names.push_back(name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"kiv_bridge_core.c", "kiv_bridge_core.h", "kiv_driver_macos/kiv_driver_macos.cpp",
                                      "kiv_driver_macos/kiv_driver_macos.h", "native-bridging-header.h"}));
  EXPECT_EQ(files["native-bridging-header.h"],
            "#include \"kiv_bridge_core.h\"\n#include \"kiv_driver_macos/kiv_driver_macos.h\"\n");
  EXPECT_NE(files["kiv_driver_macos/kiv_driver_macos.h"].find("kiv_driver_macos_echo_record("), std::string::npos);
  EXPECT_TRUE(fs::is_directory(wd.path() / kOverlayOut));
}

TEST(NativeBridgeIde, BothTargetsReturnTheirHeadersInOrderAndARerunWritesTheSame) {
  TempDir wd;
  write_file(wd.path() / kDriverDeclarations, fixture());
  write_file(wd.path() / kOverlayDeclarations, fixture());
  auto first = generate_native_bridge_for_ide(wd.path());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, (std::vector<std::string>{(wd.path() / kDriverOut / "native-bridging-header.h").string(),
                                              (wd.path() / kOverlayOut / "native-bridging-header.h").string()}));
  EXPECT_EQ(read_file(wd.path() / kOverlayOut / "native-bridging-header.h"),
            "#include \"kiv_bridge_core.h\"\n#include \"kiv_driver_overlay_macos/kiv_driver_overlay_macos.h\"\n");

  auto before = snapshot(wd.path());
  auto second = generate_native_bridge_for_ide(wd.path());
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(snapshot(wd.path()), before);
}

TEST(NativeBridgeIde, AnOutputDirectoryThatIsAFileFailsAndWritesNothing) {
  TempDir wd;
  write_file(wd.path() / kDriverDeclarations, fixture());
  write_file(wd.path() / kDriverOut, "not a directory");
  auto before = snapshot(wd.path());
  auto result = generate_native_bridge_for_ide(wd.path());
  ASSERT_FALSE(result);
  const std::string expected =
      "failed to create generated bridge directory " + (wd.path() / kDriverOut).string() + ": ";
  EXPECT_EQ(result.error().substr(0, expected.size()), expected) << result.error();
  EXPECT_GT(result.error().size(), expected.size());  // the system's text follows
  EXPECT_EQ(snapshot(wd.path()), before);
}

TEST(NativeBridgeIde, ParseErrorsNameTheFileAndLine) {
  TempDir wd;
  write_file(wd.path() / "decl.bridge", "record A {\n  x: nope;\n}\n");
  auto result = generate_one_native_bridge_for_ide(wd.path(), "decl.bridge", "out", "kiv_x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "failed to parse bridge declarations " + (wd.path() / "decl.bridge").string() + ":2: unknown type nope");
  EXPECT_TRUE(fs::is_empty(wd.path() / "out"));
}

TEST(NativeBridgeIde, UnwritableGlueNamesTheFile) {
  TempDir wd;
  write_file(wd.path() / "decl.bridge", "fn f() -> i64;\n");
  // A directory where the header should go makes its write fail.
  fs::create_directories(wd.path() / "out" / "kiv_x" / "kiv_x.h");
  auto result = generate_one_native_bridge_for_ide(wd.path(), "decl.bridge", "out", "kiv_x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "failed to write generated bridge file " + (wd.path() / "out/kiv_x/kiv_x.h").string() +
                                ": Is a directory (os error 21)");
}

TEST(NativeBridgeIde, DeclarationsThatAreADirectoryAreAReadError) {
  TempDir wd;
  fs::create_directories(wd.path() / "decl.bridge");
  auto result = generate_one_native_bridge_for_ide(wd.path(), "decl.bridge", "out", "kiv_x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "failed to read bridge declarations " + (wd.path() / "decl.bridge").string() +
                                ": Is a directory (os error 21)");
}

}  // namespace
}  // namespace kiv::bridge_gen
