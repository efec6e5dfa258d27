#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/cli_invoke/failure.hpp"
#include "kiv/cli_invoke/routed_error.hpp"

namespace kiv::cli_invoke {
namespace {

using kiv::base::Json;
using kiv::driver_common::DriverError;
using kiv::driver_common::InputActionResult;
using kiv::driver_common::InputDeliveryPath;
using kiv::driver_common::KeyboardInputError;
using kiv::driver_common::KeyboardInputProgress;

std::string compact(const Json& value) { return kiv::base::to_json_compact(value); }

TEST(InvokeFailureJson, WritesCodeMessageAndProgressOnlyWhenPresent) {
  InvokeFailure plain = InvokeFailure::make(FailureCode::InvalidTarget, "m");
  EXPECT_EQ(compact(Json(plain)), R"({"code":"invalid_target","message":"m"})");

  InvokeFailure keyboard = plain;
  keyboard.keyboard_progress = KeyboardInputProgress{};
  EXPECT_EQ(compact(Json(keyboard)),
            R"({"code":"invalid_target","message":"m","keyboard_progress":{"action_index":0,"completed":[],"completed_presses":0}})");
}

TEST(FailureCodeNames, CoverTheNineCodes) {
  const std::vector<std::string> names = {"command_failed", "invalid_target",    "not_found",
                                          "unsupported",    "permission_denied", "invalid_input",
                                          "stale_observation", "role_mismatch",  "backend"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(failure_code_name(static_cast<FailureCode>(i)), names[i]);
  }
}

struct DriverCase {
  DriverError error;
  FailureCode code;
  std::string message;
};

TEST(InvokeFailureFromDriverError, MapsEveryKindWithItsText) {
  using E = DriverError;
  const std::vector<DriverCase> cases = {
      {{E::Unsupported{"window.raise"}}, FailureCode::Unsupported, "window.raise is not supported by this driver"},
      {{E::NotFound{"window:7"}}, FailureCode::NotFound, "window:7 was not found"},
      {{E::PermissionDenied{"accessibility", "x", "grant it"}}, FailureCode::PermissionDenied,
       "accessibility permission was denied: x; recovery: grant it"},
      {{E::PermissionDenied{"accessibility", std::nullopt, "grant it"}}, FailureCode::PermissionDenied,
       "accessibility permission was denied: grant it"},
      {{E::PermissionDenied{"accessibility", "x", std::nullopt}}, FailureCode::PermissionDenied,
       "accessibility permission was denied: x"},
      {{E::PermissionDenied{"accessibility", std::nullopt, std::nullopt}}, FailureCode::PermissionDenied,
       "accessibility permission was denied"},
      {{E::InvalidInput{"bad"}}, FailureCode::InvalidInput, "bad"},
      {{E::StaleObservation{"moved", "rescan"}}, FailureCode::StaleObservation, "moved: rescan"},
      {{E::StaleObservation{"moved", std::nullopt}}, FailureCode::StaleObservation, "moved"},
      {{E::RoleMismatch{"role", "pick"}}, FailureCode::RoleMismatch, "role: pick"},
      {{E::Backend{"boom"}}, FailureCode::Backend, "boom"},
  };
  for (const DriverCase& c : cases) {
    InvokeFailure failure = InvokeFailure::from(c.error);
    EXPECT_EQ(failure.code, c.code) << c.message;
    EXPECT_EQ(failure.message, c.message);
    EXPECT_FALSE(failure.keyboard_progress.has_value());
  }
}

TEST(InvokeFailureFromKeyboardError, KeepsProgressAndUnderlyingCode) {
  KeyboardInputError first{KeyboardInputProgress{}, DriverError{DriverError::Backend{"x"}}};
  InvokeFailure failure = InvokeFailure::from(first);
  EXPECT_EQ(failure.code, FailureCode::Backend);
  EXPECT_EQ(failure.message, "keyboard action 0 failed after 0 complete actions and 0 presses: x");
  ASSERT_TRUE(failure.keyboard_progress.has_value());
  EXPECT_TRUE(failure.keyboard_progress->completed.empty());

  KeyboardInputProgress progress;
  progress.completed.push_back(InputActionResult::single_success(InputDeliveryPath::Noop));
  progress.action_index = 1;
  progress.completed_presses = 3;
  KeyboardInputError later{progress, DriverError{DriverError::PermissionDenied{"accessibility", std::nullopt, std::nullopt}}};
  failure = InvokeFailure::from(later);
  EXPECT_EQ(failure.code, FailureCode::PermissionDenied);
  EXPECT_EQ(failure.message,
            "keyboard action 1 failed after 1 complete actions and 3 presses: accessibility permission was denied");
  EXPECT_EQ(compact(Json(failure)["keyboard_progress"]),
            R"({"action_index":1,"completed":[{"selected_path":"noop","attempts":[{"path":"noop","succeeded":true,)"
            R"("message":null}],"verified":false,"mouse_disturbance":"none","focus_disturbance":"none",)"
            R"("clipboard_disturbance":"none"}],"completed_presses":3})");
}

struct GrpcCase {
  GrpcStatusCode status;
  int category;
  FailureCode code;
};

TEST(InvokeFailureFromCapabilityError, MapsGrpcCodesThroughCategories) {
  using G = GrpcStatusCode;
  using F = FailureCode;
  const std::vector<GrpcCase> cases = {
      {G::PermissionDenied, 0, F::PermissionDenied}, {G::Unauthenticated, 0, F::PermissionDenied},
      {G::Cancelled, 1, F::Backend},                 {G::DeadlineExceeded, 1, F::Backend},
      {G::Unavailable, 1, F::Backend},               {G::InvalidArgument, 2, F::InvalidInput},
      {G::FailedPrecondition, 3, F::StaleObservation}, {G::NotFound, 4, F::NotFound},
      {G::AlreadyExists, 5, F::StaleObservation},    {G::Aborted, 5, F::StaleObservation},
      {G::Unimplemented, 6, F::Unsupported},         {G::Ok, 7, F::Backend},
      {G::Unknown, 7, F::Backend},                   {G::ResourceExhausted, 7, F::Backend},
      {G::OutOfRange, 7, F::Backend},                {G::Internal, 7, F::Backend},
      {G::DataLoss, 7, F::Backend},
  };
  for (const GrpcCase& c : cases) {
    ClientError client = ClientError::from_status(c.status, "call failed");
    EXPECT_EQ(static_cast<int>(client.category), c.category) << static_cast<int>(c.status);
    InvokeFailure failure = InvokeFailure::from(CapabilityError{CapabilityError::Call{client}});
    EXPECT_EQ(failure.code, c.code) << static_cast<int>(c.status);
    EXPECT_EQ(failure.message, "call failed");
    EXPECT_FALSE(failure.keyboard_progress.has_value());
  }

  KeyboardInputProgress progress;
  progress.action_index = 2;
  InvokeFailure keyboard = InvokeFailure::from(CapabilityError{
      CapabilityError::KeyboardCall{ClientError::from_status(G::NotFound, "gone"), progress}});
  EXPECT_EQ(keyboard.code, F::NotFound);
  ASSERT_TRUE(keyboard.keyboard_progress.has_value());
  EXPECT_EQ(keyboard.keyboard_progress->action_index, 2u);

  InvokeFailure request = InvokeFailure::from(CapabilityError{CapabilityError::InvalidRequest{"no id"}});
  EXPECT_EQ(request.code, F::Backend);
  EXPECT_EQ(request.message, "Runner request is invalid: no id");
  InvokeFailure response = InvokeFailure::from(CapabilityError{CapabilityError::InvalidResponse{"permission"}});
  EXPECT_EQ(response.code, F::Backend);
  EXPECT_EQ(response.message, "Runner response is invalid: permission");
}

TEST(InvokeFailureFromRoutedError, KeepsKindTextCategoryAndProgress) {
  using Kind = kiv::network::RunnerCallError::Kind;
  using F = FailureCode;
  KeyboardInputProgress progress;
  progress.action_index = 1;
  struct Case {
    kiv::network::RunnerCallError routed;
    F code;
    std::string message;
    bool keeps_progress;
  };
  const Case cases[] = {
      {{Kind::Status, "Runner capability RPC failed: code: 'Permission denied'", 7, {}}, F::PermissionDenied,
       "Runner capability RPC failed: code: 'Permission denied'", false},
      {{Kind::Status, "odd", 99, {}}, F::Backend, "odd", false},
      {{Kind::KeyboardProgress, "bad key", 3, progress}, F::InvalidInput, "bad key", true},
      {{Kind::InvalidRequest, "no id", 2, {}}, F::Backend, "Runner request is invalid: no id", false},
      {{Kind::InvalidResponse, "InputKeyboard omitted action results", 2, {}}, F::Backend,
       "Runner response is invalid: InputKeyboard omitted action results", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(from_routed(c.routed).to_string(), c.message);
    InvokeFailure failure = InvokeFailure::from(from_routed(c.routed));
    EXPECT_EQ(failure.code, c.code);
    EXPECT_EQ(failure.message, c.message);
    EXPECT_EQ(failure.keyboard_progress.has_value(), c.keeps_progress);
    if (c.keeps_progress) {
      EXPECT_EQ(*failure.keyboard_progress, progress);
    }
  }
}

}  // namespace
}  // namespace kiv::cli_invoke
