// Serving in process on a socket pair as descriptor 3: the start failures,
// and one call answered before the other end closes.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "kiv/api_proto/descriptor_set.hpp"
#include "kiv/runner/serve.hpp"
#include "recording_driver.hpp"
#include "services.hpp"

namespace kiv::runner {
namespace {

using kiv::network::RunnerOutcome;
using testing::RecordingDriver;

// Descriptor 3 is one end of a socket pair for the test; ours is the other.
class InheritedDescriptor : public ::testing::Test {
 protected:
  void SetUp() override {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    saved_ = ::fcntl(3, F_DUPFD_CLOEXEC, 10);
    ASSERT_GE(::dup2(pair[1], 3), 0);
    ::close(pair[1]);
    ours_ = pair[0];
    ::setenv("KIV_RUNNER_IPC_FD", "3", 1);
  }
  void TearDown() override {
    if (ours_ >= 0) ::close(ours_);
    if (saved_ >= 0) {
      ::dup2(saved_, 3);
      ::close(saved_);
    } else {
      ::close(3);
    }
    ::unsetenv("KIV_RUNNER_IPC_FD");
  }
  int ours_ = -1;
  int saved_ = -1;
};

TEST_F(InheritedDescriptor, ADescriptorSetThatCannotBeBuiltEndsTheStartWithItsText) {
  RecordingDriver driver;
  ServeSources broken;
  broken.descriptor_set = [](const std::vector<std::string>& names) {
    return kiv::api_proto::detail::descriptor_set_for_services_in("\x0a\x05garbage", names);
  };
  auto outcome = serve_local_driver(driver, broken);
  EXPECT_EQ(outcome.kind, RunnerOutcome::Kind::failed);
  EXPECT_TRUE(outcome.text.starts_with("invalid embedded descriptor set: ")) << outcome.text;
}

TEST_F(InheritedDescriptor, AReflectionIndexThatCannotBeBuiltIsNamed) {
  RecordingDriver driver;
  // One file importing a file the set lacks.
  const std::string set("\x0a\x18\x0a\x07" "a.proto" "\x1a\x0d" "missing.proto", 26);
  ServeSources undecodable;
  undecodable.descriptor_set = [set](const std::vector<std::string>&) { return kiv::base::Result<std::string>(set); };
  auto outcome = serve_local_driver(driver, undecodable);
  EXPECT_EQ(outcome.kind, RunnerOutcome::Kind::failed);
  EXPECT_TRUE(outcome.text.starts_with("failed to build local Runner reflection: failed to decode Runner descriptor set: "))
      << outcome.text;
}

TEST_F(InheritedDescriptor, TheEndOfTheConnectionIsServed) {
  RecordingDriver driver;
  auto served = std::async(std::launch::async, [&] { return serve_local_driver(driver); });
  ::close(ours_);
  ours_ = -1;
  auto outcome = served.get();
  EXPECT_EQ(outcome.kind, RunnerOutcome::Kind::served);
  EXPECT_EQ(outcome.text, "");
}

TEST(Transport, ADescriptorThatIsNoSocketCannotBeAdopted) {
  RecordingDriver driver;
  ServeSources file;
  file.transport = []() -> kiv::base::Result<kiv::base::UniqueFd, std::string> {
    return kiv::base::UniqueFd(::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
  };
  auto outcome = serve_local_driver(driver, file);
  EXPECT_EQ(outcome.kind, RunnerOutcome::Kind::failed);
  EXPECT_EQ(outcome.text, "failed to adopt inherited Runner stream: Socket operation on non-socket (os error 88)");
}

TEST(Transport, WithoutTheVariableNothingElseIsBuilt) {
  ::unsetenv("KIV_RUNNER_IPC_FD");
  RecordingDriver driver;
  auto outcome = serve_local_driver(driver);
  EXPECT_EQ(outcome.kind, RunnerOutcome::Kind::failed);
  EXPECT_EQ(outcome.text, "KIV_RUNNER_IPC_FD is required");
}

TEST(Services, TheTenNamesInRegistrationOrder) {
  EXPECT_EQ(driver_service_names(),
            (std::vector<std::string>{
                "kiv.api.driver.v1.DisplayService", "kiv.api.driver.v1.WindowService",
                "kiv.api.driver.v1.CaptureService", "kiv.api.driver.v1.TextRecognitionService",
                "kiv.api.driver.v1.InputService", "kiv.api.driver.macos.v1.PermissionService",
                "kiv.api.driver.macos.v1.ApplicationService", "kiv.api.driver.macos.v1.AccessibilityService",
                "kiv.api.driver.macos.v1.MediaControlService", "kiv.api.driver.v1.OverlayService"}));
}

}  // namespace
}  // namespace kiv::runner
