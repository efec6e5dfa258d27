#pragma once
// The seven unary methods of the input service as functions of a request:
// checks in order, the driver call, the answer. The input lock of the
// screen-point click is the service's business.

#include "kiv/api/driver/v1/input.pb.h"
#include "kiv/network/runner_entries.hpp"
#include "status.hpp"

namespace kiv::runner {

namespace pb = kiv::api::driver::v1;
using kiv::network::LocalDriver;

using kiv::network::CallCancelled;

// The keyboard methods give up waiting for the keyboard once `cancelled`
// answers true (their caller has gone); none: never.
Checked<pb::InputKeyboardResponse> input_keyboard(LocalDriver& driver, const pb::InputKeyboardRequest& request,
                                                  const CallCancelled& cancelled = {});
Checked<pb::PressKeysResponse> press_keys(LocalDriver& driver, const pb::PressKeysRequest& request,
                                          const CallCancelled& cancelled = {});
Checked<pb::ClickWindowPointResponse> click_window_point(LocalDriver& driver, const pb::ClickWindowPointRequest& request);
Checked<pb::ClickScreenPointResponse> click_screen_point(LocalDriver& driver, const pb::ClickScreenPointRequest& request);
Checked<pb::TypeTextResponse> type_text(LocalDriver& driver, const pb::TypeTextRequest& request,
                                        const CallCancelled& cancelled = {});
Checked<pb::PasteTextResponse> paste_text(LocalDriver& driver, const pb::PasteTextRequest& request,
                                          const CallCancelled& cancelled = {});
Checked<pb::PressKeyResponse> press_key(LocalDriver& driver, const pb::PressKeyRequest& request,
                                        const CallCancelled& cancelled = {});

}  // namespace kiv::runner
