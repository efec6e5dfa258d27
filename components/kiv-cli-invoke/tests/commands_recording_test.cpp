#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/command_bodies.hpp"
#include "commands_fixtures.hpp"
#include "listed_window.hpp"
#include "kiv/cli_invoke/commands/screen.hpp"
#include "kiv/driver_macos/fake_capture_library.hpp"
#include "kiv/tracing/context.hpp"
#include "kiv/tracing/dispatch.hpp"
#include "kiv/tracing/store.hpp"

namespace kiv::cli_invoke::commands {
namespace {

using namespace kiv::cli_invoke::commands::testing;
using namespace kiv::tracing;
using kiv::driver_macos::FakeCaptureLibrary;

// Keeps the purposes of the artifacts it is given, or refuses them all.
class PurposeStore final : public TracingStore {
 public:
  explicit PurposeStore(bool refuse) : refuse_(refuse) {}

  base::Status<StoreError> write(const TraceRecord&) override { return base::Ok{}; }
  base::Result<ArtifactMetadata, StoreError> write_artifact(ArtifactRequest request) override {
    std::lock_guard lock(mutex_);
    if (refuse_) return base::err(store_error("kiv.tracing.store.artifact_write_failed"));
    purposes_.push_back(request.purpose.str());
    return request.metadata();
  }
  base::Status<StoreError> flush() override { return base::Ok{}; }

  std::vector<std::string> purposes() {
    std::lock_guard lock(mutex_);
    return purposes_;
  }

 private:
  std::mutex mutex_;
  bool refuse_;
  std::vector<std::string> purposes_;
};

// One desktop with a display and a window, listed and captured by fakes.
class Recorded : public ::testing::Test {
 protected:
  Recorded() {
    library->monitor_list =
        std::vector<kiv::driver_macos::LibraryMonitor>{FakeCaptureLibrary::monitor(3, 0, 0, 64, 48, true)};
  }

  kiv::driver_macos::WindowApi windows() {
    kiv::driver_macos::WindowApiBackends backends;
    backends.list_windows = [](const kiv::driver_macos::native::NativeWindowListRequest&) {
      return listing_of({"Xmessage", 42, 77, "Note", 0, 0, 32, 16});
    };
    backends.capture_window_image = [](const kiv::driver_macos::native::NativeWindowCaptureRequest&) {
      kiv::driver_macos::native::NativeWindowCaptureResponse image;
      image.image_width = 32;
      image.image_height = 16;
      image.rgba_bytes.assign(32 * 16 * 4, 0xee);
      return image;
    };
    backends.capture_library = library;
    return kiv::driver_macos::WindowApi(std::move(backends));
  }

  // Runs the command inside a recording run whose store is `store`.
  InvokeOutcome run_recorded(const std::shared_ptr<PurposeStore>& store, const std::function<InvokeOutcome()>& body) {
    Dispatch dispatch = DispatchBuilder().tracing_store(store).build().value();
    InvokeOutcome outcome = with_default(dispatch, [&] { return Context::root(RunId::generate()).in_scope(body); });
    (void)dispatch.flush();  // a refused artifact counts as a dispatch failure
    return outcome;
  }

  std::shared_ptr<FakeCaptureLibrary> library = std::make_shared<FakeCaptureLibrary>();
  kiv::driver_macos::ScopedCaptureLibrary installed{library};
  ScriptedOverlay overlay;
};

TEST_F(Recorded, EachCaptureCommandRecordsOnePngUnderItsPurpose) {
  struct Case {
    std::string purpose;
    std::function<InvokeOutcome()> body;
  };
  const ArgumentMap no_overlay{{"overlay", "false"}};
  const std::vector<Case> cases{
      {"kiv.driver.display_capture",
       [&] { return capture_display_body(input_for("display.capture", no_overlay), overlay.show()); }},
      {"kiv.driver.screen_region_capture",
       [&] {
         return screen::capture_region(
                    input_for("screen.captureRegion", {{"x", "0"}, {"y", "0"}, {"width", "8"}, {"height", "8"}}))
             .run();
       }},
      {"kiv.driver.window_capture",
       [&] { return capture_window_body(input_for("window.capture", no_overlay), windows(), overlay.show()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    auto store = std::make_shared<PurposeStore>(false);
    InvokeOutcome outcome = run_recorded(store, c.body);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_TRUE(outcome->report.has_value());
    ASSERT_EQ(outcome->artifacts.size(), 1u);
    EXPECT_EQ(outcome->artifacts[0].purpose.str(), c.purpose);
    EXPECT_EQ(outcome->artifacts[0].content_type.str(), "image/png");
    EXPECT_EQ(store->purposes(), std::vector<std::string>{c.purpose});

    // The stored image is the capture's result: a store that refuses it
    // fails the command with the store's text.
    auto refusing = std::make_shared<PurposeStore>(true);
    InvokeOutcome refused = run_recorded(refusing, c.body);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, FailureCode::CommandFailed);
    EXPECT_EQ(refused.error().message,
              "the capture image could not be stored: tracing store failed: "
              "kiv.tracing.store.artifact_write_failed");
    EXPECT_TRUE(refusing->purposes().empty());
  }
}

TEST_F(Recorded, AnInvalidOverlaySwitchFailsAfterThePngIsRecorded) {
  const ArgumentMap invalid{{"overlay", "no"}};
  struct Case {
    std::string purpose;
    std::function<InvokeOutcome()> body;
  };
  const std::vector<Case> cases{
      {"kiv.driver.display_capture",
       [&] { return capture_display_body(input_for("display.capture", invalid), overlay.show()); }},
      {"kiv.driver.window_capture",
       [&] { return capture_window_body(input_for("window.capture", invalid), windows(), overlay.show()); }},
  };
  for (const Case& c : cases) {
    auto store = std::make_shared<PurposeStore>(false);
    InvokeOutcome outcome = run_recorded(store, c.body);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().code, FailureCode::CommandFailed);
    EXPECT_NE(outcome.error().message.find("received invalid --overlay value \"no\""), std::string::npos);
    EXPECT_EQ(store->purposes(), std::vector<std::string>{c.purpose});
  }
  EXPECT_TRUE(overlay.shown.empty());
}

}  // namespace
}  // namespace kiv::cli_invoke::commands
