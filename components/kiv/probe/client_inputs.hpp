#pragma once
// The probe's JSON forms of the driver arguments of capability operations.

#include <optional>
#include <string>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/base/result.hpp"
#include "kiv/client/runner/runner_client.hpp"

namespace probe {

namespace dc = kiv::driver_common;
namespace oc = kiv::driver_overlay_common;
namespace runner = kiv::client::runner;

// Every reader fails with a text naming what is wrong.
template <typename T>
using Read = kiv::base::Result<T, std::string>;

Read<kiv::base::Json> read_argument(const std::string& text);  // "@FILE" reads the file

Read<kiv::base::Duration> duration(const kiv::base::Json& value);
Read<dc::Click> click(const kiv::base::Json& value);
Read<dc::ClickOptions> click_options(const kiv::base::Json& value);
Read<std::optional<runner::DisplaySelector>> display_selector(const kiv::base::Json& value);
Read<runner::FindTextOptions> find_text_options(const kiv::base::Json& value);
Read<dc::WindowSelector> window_selector(const kiv::base::Json& value);
Read<dc::InputTarget> input_target(const kiv::base::Json& value);
Read<std::vector<dc::KeyboardInput>> keyboard_inputs(const kiv::base::Json& value);
Read<dc::MouseMotionPlan> mouse_motion_plan(const kiv::base::Json& value);
Read<oc::Overlay> overlay(const kiv::base::Json& value);
Read<oc::ShowOptions> show_options(const kiv::base::Json& value);

}  // namespace probe
