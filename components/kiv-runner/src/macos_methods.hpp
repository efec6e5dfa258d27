#pragma once
// The permission, accessibility, application and media methods as
// functions of a request.

#include "kiv/api/driver/macos/v1/accessibility.pb.h"
#include "kiv/api/driver/macos/v1/application.pb.h"
#include "kiv/api/driver/macos/v1/media_control.pb.h"
#include "kiv/api/driver/macos/v1/permission.pb.h"
#include "kiv/media_macos/media.hpp"
#include "kiv/network/runner_entries.hpp"
#include "status.hpp"

namespace kiv::runner {

namespace mpb = kiv::api::driver::macos::v1;
using kiv::network::LocalDriver;

Checked<mpb::ProbePermissionsResponse> probe_permissions(LocalDriver& driver);
Checked<mpb::FocusTextResponse> focus_text(LocalDriver& driver, const mpb::FocusTextRequest& request);
Checked<mpb::ActivateBundleIdResponse> activate_bundle_id(LocalDriver& driver, const mpb::ActivateBundleIdRequest& request);
Checked<mpb::GetNowPlayingResponse> get_now_playing(LocalDriver& driver);
// One transport command; the outcome goes into the response's `outcome`.
Checked<mpb::MediaControlOutcome> control_media(LocalDriver& driver, kiv::media_macos::MediaCommand command);

}  // namespace kiv::runner
