#pragma once
// The input messages as the driver's input types, each check with its text,
// and the driver's delivery evidence and keyboard progress as messages.

#include <optional>
#include <string>

#include "kiv/api/driver/v1/input.pb.h"
#include "kiv/driver_common/delivery.hpp"
#include "kiv/driver_common/input.hpp"
#include "status.hpp"

namespace kiv::runner {

namespace pb = kiv::api::driver::v1;
namespace dc = kiv::driver_common;

Checked<dc::InputPolicy> policy_from_proto(int value);
Checked<dc::TextSubmit> submit_from_proto(int value);
Checked<dc::WindowClickStrategy> strategy_from_proto(int value);

// Absent is a single click.
Checked<dc::Click> click_from_proto(const pb::Click* click);
// Absent options are the defaults (background preferred, no submit, 8 ms
// between characters).
Checked<dc::TypeTextOptions> type_text_options_from_proto(const pb::TypeTextOptions* options);
Checked<dc::PasteTextOptions> paste_text_options_from_proto(const std::string& text, const pb::PasteTextOptions* options);
Checked<dc::KeyboardInput> keyboard_input_from_proto(const pb::KeyboardInput& input);

// INTERNAL "driver returned invalid InputActionResult: {}" when the
// evidence does not hold together.
Checked<pb::InputActionResult> input_action_to_proto(const dc::InputActionResult& result);

// `status` with the progress encoded in its details, or the failure to
// convert the progress instead.
Status keyboard_status_with_progress(Status status, const dc::KeyboardInputProgress& progress);

}  // namespace kiv::runner
