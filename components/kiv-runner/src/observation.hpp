#pragma once
// The four observation services' methods (displays, windows, captures, text
// recognition) as functions of a request: checks, driver calls, the answer.

#include "kiv/api/driver/v1/capture.pb.h"
#include "kiv/api/driver/v1/display.pb.h"
#include "kiv/api/driver/v1/text_recognition.pb.h"
#include "kiv/api/driver/v1/window.pb.h"
#include "kiv/network/runner_entries.hpp"
#include "status.hpp"

namespace kiv::runner {

namespace pb = kiv::api::driver::v1;
using kiv::network::LocalDriver;

Checked<pb::ListDisplaysResponse> list_displays(LocalDriver& driver);
Checked<pb::ListWindowsResponse> list_windows(LocalDriver& driver);
Checked<pb::ResolveWindowResponse> resolve_window(LocalDriver& driver, const pb::ResolveWindowRequest& request);
Checked<pb::CaptureWindowResponse> capture_window(LocalDriver& driver, const pb::CaptureWindowRequest& request);
Checked<pb::CaptureDisplayResponse> capture_display(LocalDriver& driver, const pb::CaptureDisplayRequest& request);
Checked<pb::CaptureRegionResponse> capture_region(LocalDriver& driver, const pb::CaptureRegionRequest& request);
// Takes the image's bytes out of the request.
Checked<pb::RecognizeTextResponse> recognize_text(LocalDriver& driver, pb::RecognizeTextRequest& request);
Checked<pb::FindWindowTextResponse> find_window_text(LocalDriver& driver, const pb::FindWindowTextRequest& request);
Checked<pb::FindDisplayTextResponse> find_display_text(LocalDriver& driver, const pb::FindDisplayTextRequest& request);

}  // namespace kiv::runner
