#include "kiv/platform/module_loader.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace kiv::platform {
namespace {

namespace fs = std::filesystem;

const ServicesModule kPlanted{"libkiv-planted.so", "kiv_planted_module", 7, "planted"};

// The file every planted module's constructor appends its path to.
fs::path marker() { return fs::temp_directory_path() / ("kiv-loader-test-ran-" + std::to_string(::getpid())); }

// A fresh folder with a copy of the planted module at lib/kiv/.
class PlantedModule {
 public:
  PlantedModule() {
    std::string pattern = (fs::temp_directory_path() / "kiv-loader-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = fs::canonical(pattern);
    ::chmod(root_.c_str(), 0755);
    fs::create_directories(root_ / "lib" / "kiv");
    fs::copy_file(KIV_PLANTED_MODULE, module());
    ::chmod(module().c_str(), 0755);
    ::setenv("KIV_PLANTED_MODULE_MARKER", marker().c_str(), 1);
  }
  ~PlantedModule() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    fs::remove(marker(), ignored);
  }
  PlantedModule(const PlantedModule&) = delete;
  PlantedModule& operator=(const PlantedModule&) = delete;

  const fs::path& root() const { return root_; }
  fs::path module() const { return root_ / "lib" / "kiv" / kPlanted.file; }
  // Whether this copy's code ran.
  bool ran() const {
    std::ifstream in(marker());
    for (std::string line; std::getline(in, line);)
      if (line == module().string()) return true;
    return false;
  }

 private:
  fs::path root_;
};

std::optional<uid_t> other_user() {
  if (::geteuid() != 0) return std::nullopt;
  const passwd* nobody = ::getpwnam("nobody");
  return nobody ? std::optional<uid_t>(nobody->pw_uid) : std::nullopt;
}

TEST(ModuleLoader, LoadsAModuleOnlyItsUserOrRootCanChange) {
  PlantedModule planted;
  auto table = load_services_module(kPlanted, {planted.module().string()});
  ASSERT_TRUE(table.ok()) << table.error().message;
  EXPECT_EQ(*static_cast<const std::uint32_t*>(*table), 7u);
  EXPECT_TRUE(planted.ran());
}

TEST(ModuleLoader, RefusesAModuleOthersCouldHavePutThereAndNeverRunsIt) {
  struct Case {
    const char* name;
    const char* opened;  // made mode `mode`, under the planted folder
    mode_t mode;
    std::string reason;  // after "<module>: not loaded: "; <root> stands for the planted folder
  };
  const Case cases[] = {
      {"its folder", "lib/kiv", 0777, "<root>/lib/kiv is writable by group and others (mode 0777); run chmod go-w <root>/lib/kiv"},
      {"a folder above it", "lib", 0775, "<root>/lib is writable by group (mode 0775); run chmod go-w <root>/lib"},
      {"the module", "lib/kiv/libkiv-planted.so", 0757, "it is writable by others (mode 0757); run chmod go-w <root>/lib/kiv/libkiv-planted.so"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlantedModule planted;
    ASSERT_EQ(::chmod((planted.root() / c.opened).c_str(), c.mode), 0);
    auto table = load_services_module(kPlanted, {planted.module().string()});
    ASSERT_FALSE(table.ok());
    std::string reason = c.reason;
    for (auto at = reason.find("<root>"); at != std::string::npos; at = reason.find("<root>"))
      reason.replace(at, 6, planted.root().string());
    EXPECT_EQ(table.error().kind, ErrorKind::unavailable);
    EXPECT_EQ(table.error().message,
              "cannot load the planted module (" + planted.module().string() + ": not loaded: " + reason + ")");
    EXPECT_TRUE(is_module_load_failure(table.error()));
    EXPECT_FALSE(planted.ran());
  }
}

// This process's address space now, in bytes.
std::size_t mapped_now() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmSize:")) return std::stoul(line.substr(7)) * 1024;
  return 0;
}

// Under a memory limit that leaves 40 MiB: the module's constructors,
// which a library may end the process in when they find no memory, never run.
TEST(ModuleLoader, WithoutRoomToLoadItAModuleIsRefusedAndNeverRun) {
  PlantedModule planted;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{mapped_now() + (std::size_t{40} << 20), RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    auto table = load_services_module(kPlanted, {planted.module().string()});
    if (table.ok()) ::_exit(3);
    if (table.error().kind != ErrorKind::out_of_memory) ::_exit(4);
    if (table.error().message != "ran out of memory loading the planted module (it needs 80 MiB of address space)")
      ::_exit(5);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(planted.ran());

  // With room, the same module loads.
  auto table = load_services_module(kPlanted, {planted.module().string()});
  ASSERT_TRUE(table.ok()) << table.error().message;
}

TEST(ModuleLoader, RefusesAnotherUsersModuleAndFolder) {
  auto other = other_user();
  if (!other) GTEST_SKIP() << "needs root to give the module to another user";
  for (const char* given : {"lib/kiv/libkiv-planted.so", "lib/kiv"}) {
    SCOPED_TRACE(given);
    PlantedModule planted;
    ASSERT_EQ(::chown((planted.root() / given).c_str(), *other, *other), 0);
    auto table = load_services_module(kPlanted, {planted.module().string()});
    ASSERT_FALSE(table.ok());
    EXPECT_NE(table.error().message.find("belongs to user " + std::string(::getpwuid(*other)->pw_name)),
              std::string::npos)
        << table.error().message;
    EXPECT_FALSE(planted.ran());
  }
}

TEST(ModuleLoader, ARefusedCandidateGivesWayToTheNext) {
  PlantedModule open;
  ASSERT_EQ(::chmod((open.root() / "lib" / "kiv").c_str(), 0777), 0);
  PlantedModule kept;
  auto table = load_services_module(kPlanted, {open.module().string(), kept.module().string()});
  ASSERT_TRUE(table.ok()) << table.error().message;
  EXPECT_TRUE(kept.ran());
  EXPECT_FALSE(open.ran());
}

TEST(ModuleLoader, TheRemedyNamesTheFileAndWhoMayOwnIt) {
  auto table = load_services_module(kPlanted, {"/nonexistent/lib/kiv/libkiv-planted.so"});
  ASSERT_FALSE(table.ok());
  EXPECT_EQ(table.error().message, "cannot load the planted module (/nonexistent/lib/kiv/libkiv-planted.so: "
                                   "/nonexistent: No such file or directory (os error 2))");
  const std::string owners = ::geteuid() == 0 ? "root" : "or root";
  EXPECT_TRUE(table.error().recovery_hint.starts_with("reinstall kiv so that lib/kiv/libkiv-planted.so sits beside "
                                                      "its bin folder"))
      << table.error().recovery_hint;
  EXPECT_NE(table.error().recovery_hint.find(owners + " and writable by nobody else"), std::string::npos)
      << table.error().recovery_hint;
}

TEST(ModuleLoader, KeepsTheCheckedFileOpenWithoutHandingItToChildren) {
  PlantedModule planted;
  ASSERT_TRUE(load_services_module(kPlanted, {planted.module().string()}).ok());
  int held = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(entry.path(), error) != planted.module()) continue;
    ++held;
    int fd = std::stoi(entry.path().filename().string());
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  }
  EXPECT_EQ(held, 1);
}

TEST(ModuleLoader, IsLookedForBesideTheProgramFirst) {
  auto candidates = module_candidates("libkiv-planted.so", "/built/libkiv-planted.so");
  ASSERT_EQ(candidates.size(), 2u);
  auto beside = fs::read_symlink("/proc/self/exe").parent_path() / ".." / "lib" / "kiv" / "libkiv-planted.so";
  EXPECT_EQ(candidates[0], beside.lexically_normal().string());
  EXPECT_EQ(candidates[1], "/built/libkiv-planted.so");
}

TEST(ModuleLoader, OtherFailuresAreNotTheLoaders) {
  EXPECT_FALSE(is_module_load_failure(Error{ErrorKind::unavailable, "tesseract language pack deu is not installed", ""}));
  EXPECT_FALSE(is_module_load_failure(Error{ErrorKind::failed, "cannot load the desktop services module (x)", ""}));
}

}  // namespace
}  // namespace kiv::platform
