#pragma once
// A fake desktop installed as the native layer's platform, and a wrapper
// that makes one chosen window post fail, for the input tests.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/platform/fake_platform.hpp"

namespace kiv::driver_macos::native::input_testing {

namespace p = kiv::platform;

// Fails the n-th `post_to_window` (1-based); everything else goes to the fake.
class FailingNthWindowPost final : public p::Platform, public p::InputEvents {
 public:
  FailingNthWindowPost(std::shared_ptr<p::FakePlatform> fake, int failing) : fake_(std::move(fake)), failing_(failing) {}

  p::WindowServer& window_server() override { return fake_->window_server(); }
  p::Workspace& workspace() override { return fake_->workspace(); }
  p::InputEvents& input() override { return *this; }
  p::ScreenCapture& capture() override { return fake_->capture(); }
  p::Pasteboard& pasteboard() override { return fake_->pasteboard(); }
  p::Permissions& permissions() override { return fake_->permissions(); }
  p::Approval& approval() override { return fake_->approval(); }
  p::ClickWatch& click_watch() override { return fake_->click_watch(); }
  p::Accessibility& accessibility() override { return fake_->accessibility(); }
  p::TextRecognition& text_recognition() override { return fake_->text_recognition(); }
  p::MediaPlayers& media() override { return fake_->media(); }

  p::Result<p::Point> pointer_location() override { return fake_->pointer_location(); }
  p::Status post(std::span<const p::InputEvent> events) override { return fake_->post(events); }
  p::Status post_to_window(p::WindowTarget target, std::span<const p::InputEvent> events) override {
    if (++window_posts_ == failing_) return p::fail(p::ErrorKind::failed, "refused");
    return fake_->post_to_window(target, events);
  }

 private:
  std::shared_ptr<p::FakePlatform> fake_;
  int failing_;
  int window_posts_ = 0;
};

class InputOnFakeDesktop : public ::testing::Test {
 protected:
  static constexpr p::ProcessId kPid = 4242;
  static constexpr p::WindowId kWindow = 0x1200007;

  void SetUp() override {
    p::WindowInfo window;
    window.id = kWindow;
    window.owner_pid = kPid;
    window.frame = {100, 100, 300, 200};
    fake->add_window(window);
    fake->desktop().pointer = {5, 7};
    install_platform(fake);
  }
  void TearDown() override { install_platform(nullptr); }

  // Every event posted, batch by batch.
  const std::vector<p::PostedInput>& posted() const { return fake->posted(); }

  std::shared_ptr<p::FakePlatform> fake = std::make_shared<p::FakePlatform>();
};

}  // namespace kiv::driver_macos::native::input_testing
