#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/driver_common/accessibility.hpp"
#include "kiv/driver_common/application.hpp"
#include "kiv/driver_common/display.hpp"
#include "kiv/driver_common/permission.hpp"
#include "kiv/driver_common/window.hpp"

namespace kiv::driver_common {
namespace {

using kiv::base::Json;

std::string compact(const Json& value) { return kiv::base::to_json_compact(value); }

const Rect kFrame{{100, 200.5}, {400, 300}};
constexpr const char* kFrameJson = R"({"origin":{"x":100.0,"y":200.5},"size":{"width":400.0,"height":300.0}})";

TEST(GeometryJson, WritesPointsSizesRectsAndSpaces) {
  EXPECT_EQ(compact(Json(Point{1.5, -2})), R"({"x":1.5,"y":-2.0})");
  EXPECT_EQ(compact(Json(ScreenPoint{{3, 4}})), R"({"x":3.0,"y":4.0})");
  EXPECT_EQ(compact(Json(WindowPoint{{0.25, 1e16}})), R"({"x":0.25,"y":1e+16})");
  EXPECT_EQ(compact(Json(Size{800, 600})), R"({"width":800.0,"height":600.0})");
  EXPECT_EQ(compact(Json(kFrame)), kFrameJson);
  EXPECT_EQ(compact(Json(CoordinateSpace::screen())), R"("screen")");
  EXPECT_EQ(compact(Json(CoordinateSpace::display("1"))), R"({"display":"1"})");
  EXPECT_EQ(compact(Json(CoordinateSpace::window("42"))), R"({"window":"42"})");
}

TEST(WindowJson, WritesEveryFieldWithNullsForAbsentOnes) {
  Window bare{WindowRef{"42"}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, kFrame,
              CoordinateSpace::screen(), false, true};
  EXPECT_EQ(compact(Json(bare)), std::string(R"({"reference":{"id":"42"},"title":null,"app_name":null,)") +
                                     R"("app_bundle_id":null,"process_id":null,"frame":)" + kFrameJson +
                                     R"(,"coordinate_space":"screen","is_main":false,"is_visible":true})");

  Window full = bare;
  full.title = " ";
  full.app_name = "Xmessage";
  full.app_bundle_id = "Xmessage";
  full.process_id = 4294967295u;
  full.is_main = true;
  Json json = full;
  EXPECT_EQ(json["title"], " ");
  EXPECT_EQ(json["process_id"], 4294967295u);
  EXPECT_EQ(json["is_main"], true);
}

TEST(DisplayJson, WritesDisplaysInOrderWithUnknownBuiltinAsNull) {
  Display first{"1", "display_0", kFrame, CoordinateSpace::screen(), 1.0, true, std::nullopt};
  Display second{"2", std::nullopt, kFrame, CoordinateSpace::display("2"), 2.0, false, false};
  EXPECT_EQ(compact(Json(first)), std::string(R"({"id":"1","name":"display_0","frame":)") + kFrameJson +
                                      R"(,"coordinate_space":"screen","scale_factor":1.0,"is_primary":true,)" +
                                      R"("is_builtin":null})");
  Json list = ObservedDisplays{{first, second}};
  ASSERT_EQ(list["displays"].size(), 2u);
  EXPECT_EQ(list["displays"][1]["name"], nullptr);
  EXPECT_EQ(list["displays"][1]["is_builtin"], false);
  EXPECT_EQ(compact(Json(ObservedDisplays{})), R"({"displays":[]})");
}

TEST(PermissionJson, WritesTheFourStatusesInOrder) {
  PermissionProbe probe{PermissionStatus::Granted, PermissionStatus::Missing, PermissionStatus::Unknown,
                        PermissionStatus::Granted};
  EXPECT_EQ(compact(Json(probe)), R"({"screen_recording":"granted","screen_capture_kit":"missing",)"
                                  R"("accessibility":"unknown","automation_to_system_events":"granted"})");
}

TEST(ActivationJson, PutsStatusFirstAndTheVariantFieldSecond) {
  using V = ApplicationActivationVerification;
  const std::vector<std::pair<V, std::string>> cases = {
      {V{V::VerifiedForeground{"com.x"}}, R"({"status":"verified_foreground","observed_bundle_id":"com.x"})"},
      {V{V::ActivationOnlyForegroundMismatch{"com.y"}},
       R"({"status":"activation_only_foreground_mismatch","observed_bundle_id":"com.y"})"},
      {V{V::ActivationOnlyVerificationUnavailable{"frontmost application observation failed: x"}},
       R"({"status":"activation_only_verification_unavailable","reason":"frontmost application observation failed: x"})"},
  };
  for (const auto& [verification, text] : cases) EXPECT_EQ(compact(Json(verification)), text);
  ApplicationActivationResult result{"com.x", V{V::VerifiedForeground{"com.x"}}};
  EXPECT_EQ(compact(Json(result)),
            R"({"requested_bundle_id":"com.x","verification":{"status":"verified_foreground","observed_bundle_id":"com.x"}})");
}

TEST(AxFocusResultJson, WritesFieldsInOrderWithTheDeliveryEvidence) {
  AxFocusResult result{"TextEdit", -1, "0.1.2", "AXTextField", "", "v", "Name",
                       InputActionResult::single_success(InputDeliveryPath::AxFocus)};
  EXPECT_EQ(compact(Json(result)),
            R"({"app":"TextEdit","pid":-1,"path":"0.1.2","role":"AXTextField","title":"","value":"v","query":"Name",)"
            R"("input_action_result":{"selected_path":"ax_focus","attempts":[{"path":"ax_focus","succeeded":true,)"
            R"("message":null}],"verified":false,"mouse_disturbance":"none","focus_disturbance":"none",)"
            R"("clipboard_disturbance":"none"}})");
}

TEST(RecordsJson, PrettyFormUsesTheSameValues) {
  EXPECT_EQ(kiv::base::to_json_pretty(Json(Point{1, 0.1})), "{\n  \"x\": 1.0,\n  \"y\": 0.1\n}");
}

}  // namespace
}  // namespace kiv::driver_common
