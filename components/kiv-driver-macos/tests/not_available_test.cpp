// The functions this build does not provide answer complete responses
// through the C ABI, with the "not available yet" message and a hint.

#include <gtest/gtest.h>

#include <regex>

#include "kiv/driver_macos/native/bridge.hpp"

namespace kiv::driver_macos {
namespace {

using namespace native;

const std::regex kTimestamp("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$");

template <typename Response>
void expect_not_available(const Response& response, const std::string& operation) {
  EXPECT_EQ(response.error_message, operation + " is not available yet in this build");
  EXPECT_EQ(response.recovery_hint, "use a kiv build that provides " + operation);
}

NativeOcrRgbaRequest rgba_request() {
  NativeOcrRgbaRequest request;
  request.image_width = 2;
  request.image_height = 1;
  request.rgba_bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  request.query = "  Find\tme ";
  request.exact = true;
  request.case_sensitive = true;
  request.max_observations = 3;
  request.custom_words = {"kiv"};
  request.recognition_languages = {"en-US"};
  request.crop_enabled = true;
  request.crop_x = 1;
  request.crop_y = 2;
  request.crop_width = 3;
  request.crop_height = 4;
  return request;
}

TEST(NotAvailable, FindOcrTextRgbaEchoesTheRequest) {
  auto response = bridge::find_ocr_text_rgba(rgba_request());
  expect_not_available(response, "find_ocr_text_rgba");
  EXPECT_TRUE(std::regex_match(response.recognized_at, kTimestamp)) << response.recognized_at;
  EXPECT_EQ(response.image_path, "memory://rgba");
  EXPECT_EQ(response.image_width, 2);
  EXPECT_EQ(response.image_height, 1);
  EXPECT_EQ(response.query, "  Find\tme ");  // as requested on failure
  EXPECT_TRUE(response.exact);
  EXPECT_TRUE(response.case_sensitive);
  EXPECT_EQ(response.normalized_query, "");
  EXPECT_TRUE(response.crop_enabled);
  EXPECT_EQ(std::vector<std::int64_t>({response.crop_x, response.crop_y, response.crop_width, response.crop_height}),
            std::vector<std::int64_t>({1, 2, 3, 4}));
  EXPECT_EQ(response.ocr_scale_factor, 1.0);
  EXPECT_TRUE(response.match_indices.empty() && response.texts.empty() && response.confidences.empty() &&
              response.x_values.empty() && response.y_values.empty() && response.width_values.empty() &&
              response.height_values.empty());
}

TEST(NotAvailable, FindOcrTextKeepsThePathAndReportsNoSize) {
  NativeOcrTextRequest request;
  request.image_path = "/tmp/shot.png";
  request.query = "q";
  request.crop_x = 9;
  auto response = bridge::find_ocr_text(request);
  expect_not_available(response, "find_ocr_text");
  EXPECT_TRUE(std::regex_match(response.recognized_at, kTimestamp));
  EXPECT_EQ(response.image_path, "/tmp/shot.png");
  EXPECT_EQ(response.image_width, 0);
  EXPECT_EQ(response.image_height, 0);
  EXPECT_EQ(response.query, "q");
  EXPECT_EQ(response.crop_x, 9);
  EXPECT_EQ(response.ocr_scale_factor, 1.0);
  EXPECT_TRUE(response.texts.empty());
}

TEST(NotAvailable, CaptureAxTreeIsTheEmptyTreeWithAFreshTimestamp) {
  auto response = bridge::capture_ax_tree(NativeAxTreeRequest{"Finder", 5, 10});
  expect_not_available(response, "capture_ax_tree");
  EXPECT_TRUE(std::regex_match(response.observed_at, kTimestamp));
  NativeAxTreeResponse expected;
  expected.observed_at = response.observed_at;
  expected.error_message = response.error_message;
  expected.recovery_hint = response.recovery_hint;
  EXPECT_EQ(response, expected);
}

TEST(NotAvailable, AccessibilityOperationsAnswerEmptyFields) {
  auto focus = bridge::set_ax_focused(NativeAxFocusRequest{42, "0.1", "AXButton"});
  expect_not_available(focus, "set_ax_focused");
  NativeAxFocusResponse empty_focus;
  empty_focus.error_message = focus.error_message;
  empty_focus.recovery_hint = focus.recovery_hint;
  EXPECT_EQ(focus, empty_focus);

  auto action = bridge::perform_ax_action(NativeAxActionRequest{42, "0", "", "AXPress"});
  expect_not_available(action, "perform_ax_action");
  NativeAxActionResponse empty_action;
  empty_action.error_message = action.error_message;
  empty_action.recovery_hint = action.recovery_hint;
  EXPECT_EQ(action, empty_action);

  auto inspection = bridge::inspect_ax_node(NativeAxNodeInspectionRequest{42, "0", ""});
  expect_not_available(inspection, "inspect_ax_node");
  NativeAxNodeInspectionResponse empty_inspection;
  empty_inspection.error_message = inspection.error_message;
  empty_inspection.recovery_hint = inspection.recovery_hint;
  EXPECT_EQ(inspection, empty_inspection);
}

TEST(NotAvailable, HumanApprovalIsUnavailableWithItsMechanism) {
  auto response = bridge::request_human_approval("Approve?", 1000);
  expect_not_available(response, "request_human_approval");
  EXPECT_EQ(response.status, NativeHumanApprovalStatus::Unavailable);
  EXPECT_EQ(response.approved_at_unix_ms, 0);
  EXPECT_EQ(response.mechanism, "local_auth_device_owner_authentication");
}

TEST(NotAvailable, TeachNextClickAnswersZeros) {
  auto response = bridge::teach_next_click("click the target", 0);
  expect_not_available(response, "teach_next_click");
  EXPECT_EQ(response.x, 0.0);
  EXPECT_EQ(response.y, 0.0);
  EXPECT_EQ(response.button_code, 0);
  EXPECT_EQ(response.captured_at_unix_ms, 0);
}

}  // namespace
}  // namespace kiv::driver_macos

extern "C" int kiv_driver_approval_from_c(void);

TEST(NotAvailable, AnswersCallersInC) { EXPECT_EQ(kiv_driver_approval_from_c(), 0); }
