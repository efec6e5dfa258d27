// Accessibility when the accessibility bus cannot be reached: every call
// answers at once or within its time-out, with empty reads and failures
// that say the bus is unavailable.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "atspi_accessibility.hpp"
#include "x_desktop.hpp"

namespace kiv::platform::linux_x11 {
namespace {

// A bus that accepts connections and never says a word.
class SilentBus {
 public:
  explicit SilentBus(const std::filesystem::path& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0) {
      throw std::runtime_error("cannot listen on " + path.string());
    }
  }
  ~SilentBus() { ::close(fd_); }
  std::string address() const { return "unix:path=" + path_.string(); }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

AtspiDesktop desktop_with(std::vector<RunningApplication> apps) {
  return AtspiDesktop{
      [apps] { return Result<std::vector<RunningApplication>>(apps); },
      [apps] { return Result<std::optional<RunningApplication>>(apps.empty() ? std::nullopt : std::optional(apps[0])); },
      [] { return Result<Point>(Point{}); }};
}

void expect_unreachable(Accessibility& accessibility) {
  EXPECT_FALSE(accessibility.trusted());
  auto apps = accessibility.applications();
  ASSERT_TRUE(apps.ok());
  EXPECT_EQ(*apps, (std::vector<AxApplication>{{42, {"Editor", "org.example.editor"}, ""}}));
  auto front = accessibility.frontmost_application();
  ASSERT_TRUE(front.ok());
  EXPECT_EQ((*front)->pid, 42);

  AxElement root = accessibility.application_element(42);
  EXPECT_TRUE(root.empty());
  EXPECT_FALSE(accessibility.first_window(root));
  EXPECT_TRUE(accessibility.children(root).empty());
  EXPECT_EQ(accessibility.attributes(root), AxAttributes{});
  for (ErrorKind kind : {accessibility.set_focused(root).error().kind, accessibility.action_names(root).error().kind,
                         accessibility.perform_action(root, "AXPress").error().kind,
                         accessibility.attribute_names(root).error().kind,
                         accessibility.child_count(root, AxChildList::children).error().kind}) {
    EXPECT_EQ(kind, ErrorKind::unavailable);
  }
}

const std::vector<RunningApplication> kApps{{42, {"Editor", "org.example.editor"}, "/usr/bin/editor", {7}}};

TEST(AtspiUnreachable, NoBusKnownAnswersEmptyReadsAndUnavailableActions) {
  kiv::test::TempDirectory directory;
  AtspiBusOptions cases[] = {
      {std::nullopt, "unix:path=" + (directory.path() / "no-session").string(), std::chrono::milliseconds(500)},
      {"unix:path=" + (directory.path() / "no-bus").string(), std::nullopt, std::chrono::milliseconds(500)},
      {"not an address", std::nullopt, std::chrono::milliseconds(500)},
  };
  for (const auto& options : cases) {
    auto accessibility = make_atspi_accessibility(options, desktop_with(kApps));
    expect_unreachable(*accessibility);
  }
}

TEST(AtspiUnreachable, SilentBusIsGivenUpAfterTheTimeout) {
  kiv::test::TempDirectory directory;
  SilentBus bus(directory.path() / "silent");
  for (const auto& options : {AtspiBusOptions{bus.address(), std::nullopt, std::chrono::milliseconds(200)},
                              AtspiBusOptions{std::nullopt, bus.address(), std::chrono::milliseconds(200)}}) {
    auto accessibility = make_atspi_accessibility(options, desktop_with(kApps));
    expect_unreachable(*accessibility);
  }
}

TEST(AtspiUnreachable, DesktopFailureIsPassedOn) {
  AtspiDesktop broken{[] { return Result<std::vector<RunningApplication>>(fail(ErrorKind::unavailable, "no X")); },
                      [] { return Result<std::optional<RunningApplication>>(fail(ErrorKind::unavailable, "no X")); },
                      [] { return Result<Point>(Point{}); }};
  auto accessibility = make_atspi_accessibility({std::nullopt, "not an address", std::chrono::milliseconds(200)},
                                                std::move(broken));
  EXPECT_EQ(accessibility->applications().error().message, "no X");
  EXPECT_EQ(accessibility->frontmost_application().error().message, "no X");
}

}  // namespace
}  // namespace kiv::platform::linux_x11
