#pragma once
// A fake desktop installed as the native layer's platform, and a wrapper
// that makes one chosen post fail, for the input tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/platform/fake_platform.hpp"

namespace kiv::driver_macos::native::input_testing {

namespace p = kiv::platform;

// Fails the n-th `post_to_window` (1-based), or with `Posts::global` the
// n-th `post`, after passing on its first `typed_before` characters (as a
// desktop lost midway would), with `kind` and `message` (a run that cannot
// go on is `invalid_argument`); counts the characters of a keyboard hold.
// Everything else goes to the fake.
class FailingNthWindowPost final : public p::Platform, public p::InputEvents {
 public:
  enum class Posts { window, global };
  FailingNthWindowPost(std::shared_ptr<p::FakePlatform> fake, int failing, Posts posts = Posts::window,
                       std::size_t typed_before = 0, p::ErrorKind kind = p::ErrorKind::failed,
                       std::string message = "refused")
      : fake_(std::move(fake)),
        failing_(failing),
        posts_(posts),
        typed_before_(typed_before),
        kind_(kind),
        message_(std::move(message)) {}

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
  p::Status post(std::span<const p::InputEvent> events) override {
    if (posts_ == Posts::global && ++posts_seen_ == failing_) return fail_after_some(std::nullopt, events);
    return counted(fake_->post(events), events);
  }
  p::Status post_to_window(p::WindowTarget target, std::span<const p::InputEvent> events) override {
    if (posts_ == Posts::window && ++posts_seen_ == failing_) return fail_after_some(target, events);
    return counted(fake_->post_to_window(target, events), events);
  }
  std::size_t typed_in_hold() const override { return typed_; }

 private:
  // A refused post types nothing.
  p::Status counted(p::Status posted, std::span<const p::InputEvent> events) {
    if (posted.ok()) typed_ += characters(events);
    return posted;
  }
  static std::size_t characters(std::span<const p::InputEvent> events) {
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [](const p::InputEvent& e) {
      return std::holds_alternative<p::TypeCharacter>(e);
    }));
  }
  p::Status fail_after_some(std::optional<p::WindowTarget> target, std::span<const p::InputEvent> events) {
    if (typed_before_ == 0) return p::fail(kind_, message_);
    std::vector<p::InputEvent> some;
    std::size_t count = 0;
    for (const auto& e : events) {
      if (std::holds_alternative<p::TypeCharacter>(e) && count++ == typed_before_) break;
      some.push_back(e);
    }
    typed_ += characters(some);
    if (!some.empty()) (void)(target ? fake_->post_to_window(*target, some) : fake_->post(some));
    return p::fail(kind_, message_);
  }

  std::shared_ptr<p::FakePlatform> fake_;
  int failing_;
  Posts posts_;
  std::size_t typed_before_;
  p::ErrorKind kind_;
  std::string message_;
  int posts_seen_ = 0;
  std::size_t typed_ = 0;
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
