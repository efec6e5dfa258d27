#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kiv/client/runner/conversions.hpp"

namespace {

using namespace kiv::client::runner;
using kiv::base::Duration;

std::string request_error(const CapabilityError& error) { return error.to_string(); }

pb::InputActionResult action_message(int selected, int attempt_path, bool succeeded) {
  pb::InputActionResult message;
  message.set_selected_path(static_cast<pb::InputDeliveryPath>(selected));
  auto* attempt = message.add_attempts();
  attempt->set_path(static_cast<pb::InputDeliveryPath>(attempt_path));
  attempt->set_succeeded(succeeded);
  message.set_mouse_disturbance(pb::DISTURBANCE_LEVEL_NONE);
  message.set_focus_disturbance(pb::DISTURBANCE_LEVEL_TEMPORARY);
  message.set_clipboard_disturbance(pb::DISTURBANCE_LEVEL_UNKNOWN);
  return message;
}

TEST(Conversions, DurationRange) {
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  auto ok = duration_to_proto(Duration{kMax, 999'999'999});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->seconds(), std::numeric_limits<std::int64_t>::max());
  auto too_large = duration_to_proto(Duration{kMax + 1, 0});
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(request_error(too_large.error()), "Runner request is invalid: duration exceeds the protocol range");
}

TEST(Conversions, Clicks) {
  struct Case {
    dc::Click click;
    std::optional<int> count;  // nothing: refused
    std::string error;
  };
  const std::vector<Case> cases = {
      {dc::Click::single(), 1, ""},
      {dc::Click::double_click(Duration{}), std::nullopt, "repeated click interval must be positive"},
      {dc::Click::double_click(Duration::from_nanos(1)), 2, ""},
      {dc::Click::repeated(1, Duration{}), 1, ""},
      {dc::Click::repeated(0, Duration{}), 0, ""},
      {dc::Click::repeated(3, Duration{}), std::nullopt, "repeated click interval must be positive"},
      {dc::Click::repeated(3, Duration{UINT64_MAX, 0}), std::nullopt, "duration exceeds the protocol range"},
  };
  for (const Case& c : cases) {
    auto converted = click_to_proto(c.click);
    if (!c.count) {
      ASSERT_FALSE(converted.ok());
      EXPECT_EQ(*converted.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(converted.ok());
    EXPECT_EQ(converted->count(), static_cast<std::uint32_t>(*c.count));
    EXPECT_EQ(converted->has_interval(), !std::holds_alternative<dc::Click::Single>(c.click.kind));
  }
  dc::ClickOptions options;
  options.click = dc::Click::double_click(Duration{});
  EXPECT_FALSE(click_options_to_proto(options).ok());
  options.click = dc::Click::single();
  options.policy = dc::InputPolicy::ForegroundPreferred;
  options.window_strategy = dc::WindowClickStrategy::PidTargeted;
  auto converted = click_options_to_proto(options);
  ASSERT_TRUE(converted.ok());
  EXPECT_EQ(converted->policy(), pb::INPUT_POLICY_FOREGROUND_PREFERRED);
  EXPECT_EQ(converted->window_strategy(), pb::WINDOW_CLICK_STRATEGY_PID_TARGETED);
}

TEST(Conversions, WindowSelectors) {
  using dc::TextMatcher;
  auto app = [](std::optional<TextMatcher> bundle, std::optional<TextMatcher> name, std::optional<std::uint32_t> pid,
                bool frontmost) { return dc::AppSelector{bundle, name, pid, frontmost}; };
  const std::string exactly_one_window = "Window selector must identify exactly one window";
  const std::string one_match = "Window application selector must contain exactly one supported exact match";
  struct Case {
    dc::WindowSelector selector;
    std::string error;
    pb::WindowSelector::ApplicationCase application = pb::WindowSelector::APPLICATION_NOT_SET;
    pb::WindowSelector::WindowCase window = pb::WindowSelector::WINDOW_NOT_SET;
  };
  const std::vector<Case> cases = {
      {{TextMatcher::exact("t"), std::nullopt, false}, "Window selector must identify an application"},
      {{TextMatcher::exact("t"), app(TextMatcher::exact("b"), std::nullopt, std::nullopt, false), true}, exactly_one_window},
      {{std::nullopt, app(TextMatcher::exact("b"), std::nullopt, std::nullopt, false), false}, exactly_one_window},
      {{std::nullopt, app(TextMatcher::contains("b"), std::nullopt, std::nullopt, false), true}, one_match},
      {{std::nullopt, app(TextMatcher::exact("b"), TextMatcher::exact("n"), std::nullopt, false), true}, one_match},
      {{std::nullopt, app(std::nullopt, std::nullopt, 0u, false), true}, one_match},
      {{std::nullopt, app(std::nullopt, TextMatcher::exact("n"), std::nullopt, true), true}, one_match},
      {{std::nullopt, app(std::nullopt, std::nullopt, std::nullopt, false), true}, one_match},
      {{std::nullopt, app(TextMatcher::exact("b"), std::nullopt, std::nullopt, false), true}, "",
       pb::WindowSelector::kApplicationBundleId, pb::WindowSelector::kMainVisible},
      {{TextMatcher::contains("t"), app(std::nullopt, TextMatcher::exact("n"), std::nullopt, false), false}, "",
       pb::WindowSelector::kApplicationName, pb::WindowSelector::kTitleContains},
      {{TextMatcher::exact("t"), app(std::nullopt, std::nullopt, 42u, false), false}, "",
       pb::WindowSelector::kProcessId, pb::WindowSelector::kTitleExact},
      {{TextMatcher::exact("t"), app(std::nullopt, std::nullopt, std::nullopt, true), false}, "",
       pb::WindowSelector::kFrontmostApplication, pb::WindowSelector::kTitleExact},
  };
  for (const Case& c : cases) {
    auto converted = window_selector_to_proto(c.selector);
    if (!c.error.empty()) {
      ASSERT_FALSE(converted.ok()) << c.error;
      EXPECT_EQ(converted.error().kind(), CapabilityError::Kind::InvalidRequest);
      EXPECT_EQ(*converted.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(converted.ok());
    EXPECT_EQ(converted->application_case(), c.application);
    EXPECT_EQ(converted->window_case(), c.window);
  }
}

TEST(Conversions, InputTargetWindowCarriesOnlyIdentity) {
  dc::Window window;
  window.reference.id = "w1";
  window.title = "Title";
  window.process_id = 7;
  window.frame = {{1, 2}, {3, 4}};
  window.is_main = true;
  pb::InputTarget target = input_target_to_proto({dc::InputTarget::Window{window}});
  pb::InputTarget expected;
  expected.mutable_window()->mutable_ref()->set_window_id("w1");
  expected.mutable_window()->set_process_id(7);
  EXPECT_EQ(target.SerializeAsString(), expected.SerializeAsString());
  EXPECT_TRUE(input_target_to_proto({dc::InputTarget::Foreground{}}).foreground());
  EXPECT_EQ(input_target_to_proto({dc::InputTarget::ApplicationBundleId{"a.b"}}).application_bundle_id(), "a.b");
}

TEST(Conversions, KeyboardInputsSendEveryDuration) {
  dc::KeyboardInput::Press press;
  press.options.keys = {"ctrl", "a"};
  press.options.count = 2;
  auto converted = keyboard_input_to_proto({press});
  ASSERT_TRUE(converted.ok());
  EXPECT_TRUE(converted->press().options().has_count());
  EXPECT_TRUE(converted->press().options().has_interval());
  EXPECT_TRUE(converted->press().options().has_settle());
  EXPECT_EQ(converted->press().options().keys_size(), 2);
  dc::KeyboardInput::TypeText type{"x", {}};
  type.options.settle = Duration{UINT64_MAX, 0};
  EXPECT_EQ(*keyboard_input_to_proto({type}).error().message(), "duration exceeds the protocol range");
  dc::KeyboardInput::PasteText paste{"y", {}, dc::InputPolicy::BackgroundOnly};
  auto pasted = keyboard_input_to_proto({paste});
  ASSERT_TRUE(pasted.ok());
  EXPECT_TRUE(pasted->paste_text().options().has_settle());
  EXPECT_EQ(pasted->paste_text().options().submit(), pb::TEXT_SUBMIT_NONE);
}

TEST(Conversions, OverlaysAndTheirOptions) {
  oc::Overlay overlay;
  oc::Cursor cursor;
  cursor.image = oc::SvgImage{std::string(kMaxCursorSvgBytes, 'x')};
  overlay.layers.emplace_back(cursor);
  overlay.layers.emplace_back(oc::Status{{1, 2}, "status", {}});
  auto converted = overlay_to_proto(overlay);
  ASSERT_TRUE(converted.ok());
  EXPECT_EQ(converted->layers_size(), 2);
  EXPECT_FALSE(converted->layers(0).cursor().style().has_shadow());
  std::get<oc::Cursor>(overlay.layers[0]).image = oc::SvgImage{std::string(kMaxCursorSvgBytes + 1, 'x')};
  auto refused = overlay_to_proto(overlay);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().to_string(), "Runner request is invalid: cursor SVG exceeds 256 KiB");

  oc::ShowOptions options;
  auto shown = overlay_options_to_proto(options);
  ASSERT_TRUE(shown.ok());
  EXPECT_EQ(shown->motion().easing(), pb::EASING_EASE_IN_OUT_EXPO);
  EXPECT_TRUE(shown->lifecycle().has_manual());
  options.lifecycle.removal = oc::AutoRemoveAfter{Duration{UINT64_MAX, 0}};
  EXPECT_EQ(*overlay_options_to_proto(options).error().message(), "overlay duration is too large");
  options.lifecycle.removal = oc::ManualRemoval{};
  options.motion.duration = Duration{UINT64_MAX, 0};
  EXPECT_EQ(*overlay_options_to_proto(options).error().message(), "overlay duration is too large");
}

TEST(Conversions, InputActionResultsBothWays) {
  dc::InputActionResult result;
  result.selected_path = dc::InputDeliveryPath::ClipboardPaste;
  result.attempts = {{dc::InputDeliveryPath::AxSetValue, false, "no"}, {dc::InputDeliveryPath::ClipboardPaste, true, {}}};
  result.verified = true;
  result.focus_disturbance = dc::DisturbanceLevel::Foreground;
  auto message = input_action_result_to_proto(result);
  ASSERT_TRUE(message.ok());
  auto back = input_action_result_from_proto(message.value());
  ASSERT_TRUE(back.ok());
  result.verified = false;
  EXPECT_EQ(back.value(), result);

  dc::InputActionResult mismatched = result;
  mismatched.attempts[0].succeeded = true;
  EXPECT_EQ(input_action_result_to_proto(mismatched).error(), "successful input attempt must match selected_path");

  struct Case {
    pb::InputActionResult message;
    std::string error;
  };
  auto with_focus = [](int level) {
    auto focused = action_message(7, 7, true);
    focused.set_focus_disturbance(static_cast<pb::DisturbanceLevel>(level));
    return focused;
  };
  const std::vector<Case> cases = {
      {action_message(0, 7, true), "InputDeliveryPath was unspecified"},
      {action_message(14, 7, true), "unknown InputDeliveryPath"},
      {action_message(-1, 7, true), "unknown InputDeliveryPath"},
      {action_message(7, 0, false), "InputDeliveryPath was unspecified"},
      {with_focus(0), "DisturbanceLevel was unspecified"},
      {with_focus(5), "unknown DisturbanceLevel"},
      {action_message(7, 8, true), "successful input attempt must match selected_path"},
  };
  for (const Case& c : cases) {
    auto converted = input_action_result_from_proto(c.message);
    ASSERT_FALSE(converted.ok()) << c.error;
    EXPECT_EQ(*converted.error().message(), c.error);
  }
  EXPECT_TRUE(input_action_result_from_proto(action_message(7, 8, false)).ok());
}

TEST(Conversions, CapturesCheckTheirPixels) {
  auto frame = [](std::uint32_t width, std::uint32_t height, std::size_t bytes) {
    pb::CapturedFrame message;
    message.mutable_image()->set_width(width);
    message.mutable_image()->set_height(height);
    message.mutable_image()->set_data(std::string(bytes, '\x7f'));
    message.mutable_bounds()->set_width(2);
    message.set_backend("fake");
    return message;
  };
  EXPECT_TRUE(capture_from_proto(frame(2, 2, 16)).ok());
  EXPECT_TRUE(capture_from_proto(frame(2, 2, 17)).ok());
  EXPECT_EQ(*capture_from_proto(frame(2, 2, 15)).error().message(), "CapturedFrame contains malformed RGBA8 data");
  EXPECT_EQ(*capture_from_proto(frame(UINT32_MAX, UINT32_MAX, 16)).error().message(),
            "CapturedFrame contains malformed RGBA8 data");
  pb::CapturedFrame no_image = frame(1, 1, 4);
  no_image.clear_image();
  EXPECT_EQ(*capture_from_proto(std::move(no_image)).error().message(), "CapturedFrame omitted its RGBA image");
  pb::CapturedFrame no_bounds = frame(1, 1, 4);
  no_bounds.clear_bounds();
  EXPECT_EQ(*capture_from_proto(std::move(no_bounds)).error().message(), "CapturedFrame omitted its screen bounds");
  auto converted = capture_from_proto(frame(2, 1, 8));
  ASSERT_TRUE(converted.ok());
  EXPECT_EQ(converted->image.pixels, std::vector<std::uint8_t>(8, 0x7f));
  EXPECT_EQ(converted->backend, "fake");
}

TEST(Conversions, WindowsDisplaysAndMatches) {
  pb::Window window;
  EXPECT_EQ(*window_from_proto(window).error().message(), "Window omitted its reference");
  window.mutable_ref()->set_window_id("");
  EXPECT_EQ(*window_from_proto(window).error().message(), "Window omitted its screen frame");
  window.mutable_frame()->set_width(5);
  window.set_process_id(9);
  auto converted = window_from_proto(window);
  ASSERT_TRUE(converted.ok());
  EXPECT_EQ(converted->process_id, 9u);
  EXPECT_FALSE(converted->title);
  EXPECT_EQ(converted->coordinate_space, dc::CoordinateSpace::screen());
  pb::Display display;
  EXPECT_EQ(*display_from_proto(display).error().message(), "Display omitted its screen frame");
  display.mutable_frame();
  EXPECT_FALSE(display_from_proto(display)->is_builtin);
  google::protobuf::RepeatedPtrField<pb::TextMatch> matches;
  matches.Add()->mutable_bounds();
  matches.Add();
  EXPECT_EQ(*ocr_matches_from_proto(matches).error().message(), "text match omitted its screen bounds");
}

TEST(Conversions, MacosAnswers) {
  mpb::ProbePermissionsResponse probe;
  probe.set_screen_recording(mpb::PERMISSION_STATUS_GRANTED);
  probe.set_screen_capture_kit(mpb::PERMISSION_STATUS_MISSING);
  probe.set_automation_to_system_events(mpb::PERMISSION_STATUS_UNKNOWN);
  EXPECT_EQ(*permission_probe_from_proto(probe).error().message(), "ProbePermissions returned invalid accessibility status");
  probe.set_accessibility(static_cast<mpb::PermissionStatus>(4));
  EXPECT_EQ(*permission_probe_from_proto(probe).error().message(), "ProbePermissions returned invalid accessibility status");
  probe.set_accessibility(mpb::PERMISSION_STATUS_GRANTED);
  EXPECT_EQ(permission_probe_from_proto(probe)->screen_capture_kit, dc::PermissionStatus::Missing);

  mpb::NowPlayingState state;
  EXPECT_FALSE(now_playing_state_from_proto(state)->playback_rate);
  state.set_playback_rate(std::nan(""));
  EXPECT_EQ(*now_playing_state_from_proto(state).error().message(), "GetNowPlaying returned non-finite playback_rate");
  state.set_elapsed_seconds(INFINITY);
  EXPECT_EQ(*now_playing_state_from_proto(state).error().message(), "GetNowPlaying returned non-finite elapsed_seconds");
  EXPECT_EQ(*now_playing_from_proto(mpb::GetNowPlayingResponse()).error().message(), "GetNowPlaying response omitted state");

  mpb::MediaControlOutcome outcome;
  EXPECT_EQ(*media_control_outcome_from_proto(nullptr, "play").error().message(), "media control response omitted outcome");
  EXPECT_EQ(*media_control_outcome_from_proto(&outcome, "play").error().message(), "media control outcome omitted before state");
  outcome.mutable_before();
  EXPECT_EQ(*media_control_outcome_from_proto(&outcome, "play").error().message(), "media control outcome omitted after state");
  outcome.mutable_after()->set_present(true);
  auto media_outcome = media_control_outcome_from_proto(&outcome, "toggle");
  ASSERT_TRUE(media_outcome.ok());
  EXPECT_EQ(media_outcome->command, "toggle");
  EXPECT_EQ(media_outcome->after.schema_version, "now-playing-v0");

  mpb::ActivateBundleIdResponse activation;
  EXPECT_EQ(*activation_result_from_proto(activation).error().message(),
            "ActivateBundleId response omitted requested_bundle_id");
  activation.set_requested_bundle_id("a.b");
  EXPECT_EQ(*activation_result_from_proto(activation).error().message(), "ActivateBundleId response omitted verification");
  activation.mutable_verification();
  EXPECT_EQ(*activation_result_from_proto(activation).error().message(), "ActivateBundleId response omitted verification");
  activation.mutable_verification()->mutable_foreground_mismatch()->set_observed_bundle_id("  ");
  EXPECT_EQ(*activation_result_from_proto(activation).error().message(),
            "ActivateBundleId response contained empty verification evidence");
  activation.mutable_verification()->mutable_unavailable()->set_reason(" r ");
  auto activated = activation_result_from_proto(activation);
  ASSERT_TRUE(activated.ok());
  EXPECT_EQ(std::get<dc::ApplicationActivationVerification::ActivationOnlyVerificationUnavailable>(
                activated->verification.kind).reason,
            " r ");

  mpb::AxFocusResult focus;
  EXPECT_EQ(*ax_focus_result_from_proto(nullptr).error().message(), "FocusText response omitted AxFocusResult");
  focus.set_app("App");
  focus.set_path("/1");
  focus.set_role(" ");
  EXPECT_EQ(*ax_focus_result_from_proto(&focus).error().message(), "FocusText response omitted resolved AX identity");
  focus.set_role("AXTextField");
  EXPECT_EQ(*ax_focus_result_from_proto(&focus).error().message(), "FocusText response omitted InputActionResult");
  *focus.mutable_action() = action_message(3, 3, true);
  EXPECT_TRUE(ax_focus_result_from_proto(&focus).ok());
}

TEST(Conversions, MouseEvents) {
  pb::MouseMotionStarted started;
  EXPECT_EQ(*mouse_started_from_proto(started).error().message(), "mouse started event omitted resolved_start");
  started.mutable_resolved_start();
  EXPECT_EQ(*mouse_started_from_proto(started).error().message(), "mouse started event omitted duration");
  started.mutable_duration()->set_nanos(1'500'000'000);
  auto converted = mouse_started_from_proto(started);
  ASSERT_TRUE(converted.ok());
  EXPECT_EQ(std::get<MouseMotionStarted>(converted.value()).duration, (Duration{1, 500'000'000}));
  started.mutable_duration()->set_seconds(-1);
  started.mutable_duration()->set_nanos(0);
  EXPECT_EQ(*mouse_started_from_proto(started).error().message(), "mouse duration returned an invalid duration");
  started.mutable_duration()->set_seconds(1);
  started.mutable_duration()->set_nanos(-1);
  EXPECT_EQ(std::get<MouseMotionStarted>(mouse_started_from_proto(started).value()).duration, (Duration{0, 999'999'999}));

  pb::MouseMotionProgress progress;
  progress.mutable_point();
  progress.mutable_scheduled_elapsed()->set_seconds(-2);
  EXPECT_EQ(*mouse_progress_from_proto(progress).error().message(),
            "mouse scheduled_elapsed returned an invalid duration");
  pb::MouseMotionCompleted completed;
  completed.mutable_point();
  EXPECT_EQ(*mouse_completed_from_proto(completed).error().message(), "mouse completed event omitted InputActionResult");
  EXPECT_EQ(*move_mouse_event_from_proto(pb::MoveMouseStreamResponse()).error().message(),
            "MoveMouse response omitted event");
}

TEST(Conversions, KeyboardStatuses) {
  auto plain = keyboard_capability_status(::grpc::Status(::grpc::StatusCode::ABORTED, "boom"));
  EXPECT_EQ(plain.kind(), CapabilityError::Kind::Status);
  EXPECT_EQ(plain.to_string(), "Runner capability RPC failed: code: 'The operation was aborted', message: \"boom\"");

  pb::KeyboardInputProgress progress;
  progress.set_action_index(1);
  progress.set_completed_presses(2);
  *progress.add_completed() = action_message(9, 9, true);
  auto with_progress =
      keyboard_capability_status(::grpc::Status(::grpc::StatusCode::ABORTED, "boom", progress.SerializeAsString()));
  ASSERT_EQ(with_progress.kind(), CapabilityError::Kind::KeyboardProgress);
  EXPECT_EQ(with_progress.to_string(), "InputKeyboard failed: code: 'The operation was aborted', message: \"boom\"");
  EXPECT_EQ(with_progress.progress()->action_index, 1u);
  EXPECT_EQ(with_progress.progress()->completed_presses, 2u);
  EXPECT_EQ(with_progress.progress()->completed.size(), 1u);

  progress.clear_action_index();
  auto no_index =
      keyboard_capability_status(::grpc::Status(::grpc::StatusCode::ABORTED, "boom", progress.SerializeAsString()));
  EXPECT_EQ(no_index.to_string(), "Runner response is invalid: KeyboardInputProgress omitted action_index");
  auto garbage = keyboard_capability_status(::grpc::Status(::grpc::StatusCode::ABORTED, "boom", "\xff"));
  EXPECT_TRUE(garbage.to_string().starts_with("Runner response is invalid: invalid KeyboardInputProgress: ")) << garbage.to_string();
}

TEST(Conversions, MotionPlans) {
  dc::MouseMotionPlan plan;
  plan.start = {dc::MouseStart::Current{}};
  plan.curve.segments = {{{1, 1}, {2, 2}, {3, 3}}};
  auto converted = mouse_motion_plan_to_proto(plan);
  ASSERT_TRUE(converted.ok());
  EXPECT_TRUE(converted->start().has_current());
  EXPECT_EQ(converted->curve().segments(0).end().x(), 3);
  EXPECT_TRUE(converted->options().has_duration());
  plan.duration = Duration{UINT64_MAX, 0};
  EXPECT_EQ(*mouse_motion_plan_to_proto(plan).error().message(), "duration exceeds the protocol range");
}

}  // namespace
