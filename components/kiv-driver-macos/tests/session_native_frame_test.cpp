// Judging native responses, the native failure text, the session's error
// constructors and the overlay forwarding.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "kiv/driver_macos/native_call.hpp"
#include "kiv/driver_macos/overlay_api.hpp"

namespace kiv::driver_macos {
namespace {

using kiv::driver_common::DriverError;
using kiv::driver_common::DriverErrorCategory;
using native::NativeActionResponse;

struct ActionCase {
  const char* name;
  NativeActionResponse response;
  std::optional<std::string> failure;  // none: success
};

TEST(SessionNativeFrame, ActionResponsesAreJudgedByTheirOkFlag) {
  const ActionCase cases[] = {
      {"failed without texts", {false, std::nullopt, std::nullopt},
       "macos native click_point failed: unknown native error; recovery=retry or run kiv doctor"},
      {"ok with a message is a success", {true, "stale message", "stale hint"}, std::nullopt},
      {"message without a hint", {false, "no event", std::nullopt},
       "macos native click_point failed: no event; recovery=retry or run kiv doctor"},
      {"hint without a message", {false, std::nullopt, "grant it"},
       "macos native click_point failed: unknown native error; recovery=grant it"},
      {"message and hint", {false, "no event", "grant it"}, "macos native click_point failed: no event; recovery=grant it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto judged = native::error::native_action_result("click_point", c.response);
    if (c.failure) {
      ASSERT_FALSE(judged.ok());
      EXPECT_EQ(judged.error(), *c.failure);
    } else {
      EXPECT_TRUE(judged.ok());
    }
  }
}

TEST(SessionNativeFrame, APresentValueWinsOverAnyMessage) {
  auto judged = native::error::native_result<std::string>("capture_clipboard", std::string("payload"), "ignored",
                                                          "ignored too");
  ASSERT_TRUE(judged.ok());
  EXPECT_EQ(*judged, "payload");

  auto failed = native::error::native_result<std::string>("capture_clipboard", std::nullopt, "no pasteboard",
                                                          std::nullopt);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "macos native capture_clipboard failed: no pasteboard; recovery=retry or run kiv doctor");
}

TEST(SessionNativeFrame, JoinRecovery) {
  EXPECT_EQ(native::tree::join_recovery("m", std::nullopt), "m");
  EXPECT_EQ(native::tree::join_recovery("m", std::string("h")), "m; recovery: h");
  EXPECT_EQ(native::tree::join_recovery("", std::string("")), "; recovery: ");
}

TEST(SessionNativeFrame, ConstructorsKeepTheirTexts) {
  struct Case {
    DriverError error;
    DriverErrorCategory category;
    std::string text;
  };
  const Case cases[] = {
      {session::invalid_input("region width must be positive"), DriverErrorCategory::InvalidInput,
       "region width must be positive"},
      {session::backend("macos native x failed: y; recovery=z"), DriverErrorCategory::Backend,
       "macos native x failed: y; recovery=z"},
      {session::not_found("display 3"), DriverErrorCategory::NotFound, "display 3 was not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.category(), c.category);
    EXPECT_EQ(c.error.to_string(), c.text);
  }
}

// Sets an environment variable for one scope, restoring the old value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SessionNativeFrame, OverlayFailuresBecomeBackendWithTheOverlayText) {
  const OverlayApi overlay;
  {
    ScopedEnv theme("KIV_OVERLAY_THEME", "{");
    auto shown = overlay.show({}, {});
    ASSERT_FALSE(shown.ok());
    EXPECT_EQ(shown.error().category(), DriverErrorCategory::Backend);
    EXPECT_EQ(shown.error().to_string().rfind("invalid overlay theme: KIV_OVERLAY_THEME: ", 0), 0u)
        << shown.error().to_string();
  }
  ScopedEnv theme("KIV_OVERLAY_THEME", std::nullopt);
  auto shown = overlay.show({}, {});
  ASSERT_FALSE(shown.ok());
  // This test process installs no overlay window service.
  EXPECT_EQ(shown.error(), session::backend("overlay unavailable: no overlay window service in this process"));
  EXPECT_TRUE(overlay.remove().ok());
}

}  // namespace
}  // namespace kiv::driver_macos
