// The input service's unary methods against a recording driver.
#include <gtest/gtest.h>

#include <cmath>

#include "input_conversions.hpp"
#include "input_methods.hpp"
#include "kiv/api_proto/codec.hpp"
#include "recording_driver.hpp"

namespace kiv::runner {
namespace {

using testing::expect_refused;
using testing::RecordingDriver;

google::protobuf::Duration seconds(std::int64_t s, std::int32_t nanos = 0) {
  google::protobuf::Duration out;
  out.set_seconds(s);
  out.set_nanos(nanos);
  return out;
}

pb::ClickScreenPointRequest screen_click(double x, double y) {
  pb::ClickScreenPointRequest request;
  request.mutable_point()->set_x(x);
  request.mutable_point()->set_y(y);
  request.mutable_options()->mutable_click()->set_count(1);
  return request;
}

pb::ClickWindowPointRequest window_click(double x, double y) {
  pb::ClickWindowPointRequest request;
  request.mutable_window()->set_window_id("101");
  request.mutable_point()->set_x(x);
  request.mutable_point()->set_y(y);
  return request;
}

pb::InputKeyboardRequest press_a() {
  pb::InputKeyboardRequest request;
  request.mutable_target()->set_foreground(true);
  request.add_inputs()->mutable_press()->mutable_options()->add_keys("a");
  return request;
}

TEST(InputChecks, EachRefusalComesBeforeAnyDelivery) {
  RecordingDriver driver;
  expect_refused(click_screen_point(driver, {}), "point is required");
  expect_refused(click_screen_point(driver, screen_click(std::nan(""), 1)), "point coordinates must be finite");
  auto no_options = screen_click(1, 2);
  no_options.clear_options();
  expect_refused(click_screen_point(driver, no_options), "options are required");
  auto many = screen_click(1, 2);
  many.mutable_options()->mutable_click()->set_count(256);
  expect_refused(click_screen_point(driver, many), "options.click.count must be in [1, 255]");
  auto double_click = screen_click(1, 2);
  double_click.mutable_options()->mutable_click()->set_count(2);
  expect_refused(click_screen_point(driver, double_click), "options.click.interval is required for multiple clicks");

  expect_refused(click_window_point(driver, {}), "window is required");
  auto no_point = window_click(1, 1);
  no_point.clear_point();
  expect_refused(click_window_point(driver, no_point), "point is required");
  auto policy = window_click(1, 1);
  policy.mutable_options()->set_policy(static_cast<pb::InputPolicy>(4));
  expect_refused(click_window_point(driver, policy), "options.policy is unknown");
  auto strategy = window_click(1, 1);
  strategy.mutable_options()->set_window_strategy(static_cast<pb::WindowClickStrategy>(3));
  expect_refused(click_window_point(driver, strategy), "options.window_strategy is unknown");

  expect_refused(press_key(driver, {}), "key is required");
  pb::PressKeyRequest spaces;
  spaces.set_key("  ");
  expect_refused(press_key(driver, spaces), "key is required");
  expect_refused(type_text(driver, {}), "text is required");
  pb::TypeTextRequest submit;
  submit.set_text("x");
  submit.mutable_options()->set_submit(static_cast<pb::TextSubmit>(6));
  expect_refused(type_text(driver, submit), "options.submit is unknown");
  pb::PasteTextRequest paste;
  paste.set_text("x");
  expect_refused(paste_text(driver, paste), "options are required");
  pb::PasteTextRequest empty_paste;
  empty_paste.mutable_options();
  expect_refused(paste_text(driver, empty_paste), "text is required");

  auto foreground_false = press_a();
  foreground_false.mutable_target()->set_foreground(false);
  auto refused = input_keyboard(driver, foreground_false);
  expect_refused(refused, "foreground target must be true");
  EXPECT_FALSE(refused.error().details);

  EXPECT_TRUE(driver.calls().empty());
}

TEST(InputChecks, AWindowPointOnTheFarEdgeIsInsideANegativeOneIsNot) {
  RecordingDriver driver;  // window 101: 200 x 100
  expect_refused(click_window_point(driver, window_click(-1, 0)), "point must be inside the current Window bounds");
  expect_refused(click_window_point(driver, window_click(0, 100.5)), "point must be inside the current Window bounds");
  auto edge = click_window_point(driver, window_click(200, 100));
  ASSERT_TRUE(edge) << edge.error().message;
  // Without options: one click, background preferred, the Chromium strategy.
  EXPECT_EQ(driver.last_click_options, dc::ClickOptions{});
  EXPECT_EQ(edge->window().ref().window_id(), "101");
  EXPECT_EQ(edge->point().x(), 200);
  EXPECT_EQ(edge->action().selected_path(), pb::INPUT_DELIVERY_PATH_WINDOW_TARGETED_MOUSE);
}

TEST(ClickConversion, CountsAndIntervals) {
  auto click = [](std::uint32_t count, std::optional<google::protobuf::Duration> interval) {
    pb::Click message;
    message.set_count(count);
    if (interval) *message.mutable_interval() = *interval;
    return click_from_proto(&message);
  };
  EXPECT_EQ(*click_from_proto(nullptr), dc::Click::single());
  EXPECT_EQ(*click(1, std::nullopt), dc::Click::single());
  EXPECT_EQ(*click(1, seconds(0)), dc::Click::single());
  EXPECT_EQ(click(1, seconds(0, 5)).error().message, "options.click.interval must be absent or zero for a single click");
  EXPECT_EQ(click(1, seconds(-1)).error().message, "options.click.interval must be a non-negative protobuf Duration");
  EXPECT_EQ(*click(2, seconds(0, 1'000'000)), dc::Click::double_click(kiv::base::Duration::from_millis(1)));
  EXPECT_EQ(*click(255, seconds(1)), dc::Click::repeated(255, kiv::base::Duration::from_secs(1)));
  EXPECT_EQ(click(3, seconds(0)).error().message, "options.click.interval must be positive");
  EXPECT_EQ(click(0, std::nullopt).error().message, "options.click.count must be in [1, 255]");
}

TEST(TypingOptions, DefaultsWhenAbsentAndAnExplicitZeroDelayStaysZero) {
  auto defaults = type_text_options_from_proto(nullptr);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->inter_char_delay, kiv::base::Duration::from_millis(8));
  EXPECT_EQ(defaults->policy, dc::InputPolicy::BackgroundPreferred);
  pb::TypeTextOptions zero;
  *zero.mutable_inter_char_delay() = seconds(0);
  zero.set_submit(pb::TEXT_SUBMIT_RETURN);
  auto converted = type_text_options_from_proto(&zero);
  ASSERT_TRUE(converted);
  EXPECT_TRUE(converted->inter_char_delay.is_zero());
  EXPECT_EQ(converted->submit, dc::TextSubmit::Return);
  pb::TypeTextOptions bad_settle;
  *bad_settle.mutable_settle() = seconds(0, -1);
  EXPECT_EQ(type_text_options_from_proto(&bad_settle).error().message,
            "options.settle must be a non-negative protobuf Duration");
}

TEST(Keyboard, AConversionFailureCarriesTheIndexOfTheActionInItsDetails) {
  RecordingDriver driver;
  pb::InputKeyboardRequest request = press_a();
  request.add_inputs();  // no action
  request.clear_target();  // actions are checked first
  auto refused = input_keyboard(driver, request);
  expect_refused(refused, "keyboard action is required");
  ASSERT_TRUE(refused.error().details);
  EXPECT_EQ(*refused.error().details, std::string("\x10\x01", 2));
  EXPECT_TRUE(driver.calls().empty());

  pb::PressKeysRequest no_options;
  no_options.mutable_target()->set_foreground(true);
  auto press = press_keys(driver, no_options);
  expect_refused(press, "press options are required");
  EXPECT_EQ(*press.error().details, std::string("\x10\x00", 2));
}

TEST(Keyboard, AWindowTargetMustStillBelongToTheSameProcess) {
  RecordingDriver driver;
  pb::InputKeyboardRequest request = press_a();
  auto* window = request.mutable_target()->mutable_window();
  window->mutable_ref()->set_window_id("101");
  expect_refused(input_keyboard(driver, request), "window.process_id is required");
  window->set_process_id(1);
  expect_refused(input_keyboard(driver, request), "target window owner changed; resolve the target again",
                 Code::failed_precondition);
  EXPECT_EQ(driver.calls(), std::vector<std::string>{"list_windows"});
  window->set_process_id(4242);
  auto delivered = input_keyboard(driver, request);
  ASSERT_TRUE(delivered) << delivered.error().message;
  EXPECT_EQ(delivered->actions_size(), 1);
}

TEST(Keyboard, ADryRunAnswersNoActionsAndADriverFailureKeepsItsProgress) {
  RecordingDriver driver;
  auto dry = press_a();
  dry.set_dry_run(true);
  auto answer = input_keyboard(driver, dry);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->actions_size(), 0);
  pb::PressKeysRequest dry_press;
  dry_press.mutable_target()->set_foreground(true);
  dry_press.mutable_options()->add_keys("a");
  dry_press.set_dry_run(true);
  auto pressed = press_keys(driver, dry_press);
  ASSERT_TRUE(pressed);
  EXPECT_FALSE(pressed->has_action());

  driver.on_input_keyboard = [](const dc::InputTarget&, std::vector<dc::KeyboardInput>, bool) -> kiv::network::KeyboardResult {
    dc::KeyboardInputError failure;
    failure.progress.action_index = 1;
    failure.progress.completed = {testing::foreground_success()};
    failure.progress.completed_presses = 2;
    failure.error = dc::DriverError::permission_denied("accessibility");
    return kiv::base::err(failure);
  };
  auto refused = input_keyboard(driver, press_a());
  expect_refused(refused,
                 "keyboard action 1 failed after 1 complete actions and 2 presses: accessibility permission was denied",
                 Code::permission_denied);
  auto progress = kiv::api_proto::decode_as<pb::KeyboardInputProgress>(*refused.error().details);
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->action_index(), 1u);
  EXPECT_EQ(progress->completed_presses(), 2u);
  EXPECT_EQ(progress->completed_size(), 1);
}

// Clients retry UNAVAILABLE on their own: only a list that did nothing may
// say it.
TEST(Keyboard, ADesktopFailureAfterPartOfTheWorkIsNotUnavailable) {
  struct Case {
    const char* name;
    std::size_t action_index;
    bool completed;
    std::uint32_t presses;
    Code code;
  };
  for (const Case& c : {Case{"nothing done", 0, false, 0, Code::unavailable},
                        Case{"part of a text typed", 0, false, 17, Code::aborted},
                        Case{"an action before it done", 1, true, 0, Code::aborted}}) {
    RecordingDriver driver;
    driver.on_input_keyboard = [&c](const dc::InputTarget&, std::vector<dc::KeyboardInput>,
                                    bool) -> kiv::network::KeyboardResult {
      dc::KeyboardInputError failure;
      failure.progress.action_index = c.action_index;
      if (c.completed) failure.progress.completed = {testing::foreground_success()};
      failure.progress.completed_presses = c.presses;
      failure.error = dc::DriverError::backend("no window has the keyboard focus");
      return kiv::base::err(failure);
    };
    auto refused = input_keyboard(driver, press_a());
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().code, c.code) << c.name;
    EXPECT_TRUE(refused.error().details) << c.name;
  }
}

TEST(Keyboard, ProgressBeyondTheWireOrWithInvalidEvidenceIsInternal) {
  dc::KeyboardInputProgress far;
  far.action_index = std::size_t{1} << 33;
  auto status = keyboard_status_with_progress(invalid("x"), far);
  EXPECT_EQ(status.code, Code::internal);
  EXPECT_EQ(status.message, "keyboard action index exceeds the wire range");

  dc::InputActionResult invalid_result = testing::foreground_success();
  invalid_result.selected_path = dc::InputDeliveryPath::Noop;
  dc::KeyboardInputProgress bad;
  bad.completed = {invalid_result};
  auto inconsistent = keyboard_status_with_progress(invalid("x"), bad);
  EXPECT_EQ(inconsistent.code, Code::internal);
  EXPECT_EQ(inconsistent.message,
            "driver returned invalid InputActionResult: successful input attempt must match selected_path");
}

TEST(KeyboardConversion, PressDefaultsAndThePolicyOfAPasteBeforeItsText) {
  pb::KeyboardInput press;
  press.mutable_press()->mutable_options()->add_keys("cmd");
  press.mutable_press()->mutable_options()->add_keys("a");
  auto converted = keyboard_input_from_proto(press);
  ASSERT_TRUE(converted);
  const auto& keys = std::get<dc::KeyboardInput::Press>(converted->kind).options;
  EXPECT_EQ(keys.keys, (std::vector<std::string>{"cmd", "a"}));
  EXPECT_EQ(keys.count, 1u);
  press.mutable_press()->mutable_options()->set_count(0);  // the driver refuses it
  EXPECT_EQ(std::get<dc::KeyboardInput::Press>(keyboard_input_from_proto(press)->kind).options.count, 0u);

  pb::KeyboardInput paste;
  paste.mutable_paste_text()->set_policy(static_cast<pb::InputPolicy>(9));
  EXPECT_EQ(keyboard_input_from_proto(paste).error().message, "options.policy is unknown");
  pb::KeyboardInput typed;
  typed.mutable_type_text();  // no options: the defaults, no check of the text
  EXPECT_TRUE(keyboard_input_from_proto(typed));
}

TEST(Delivery, ResponsesCarryThePointAsAskedAndTheEvidence) {
  RecordingDriver driver;
  auto clicked = click_screen_point(driver, screen_click(100, 200));
  ASSERT_TRUE(clicked);
  EXPECT_EQ(clicked->point().x(), 100);
  EXPECT_EQ(clicked->action().selected_path(), pb::INPUT_DELIVERY_PATH_FOREGROUND_SYSTEM_EVENTS);
  pb::TypeTextRequest space;
  space.set_text(" ");
  EXPECT_TRUE(type_text(driver, space));
  EXPECT_EQ(driver.calls(), (std::vector<std::string>{"click_at", "type_text"}));
}

}  // namespace
}  // namespace kiv::runner
