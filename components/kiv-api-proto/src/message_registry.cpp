#include "kiv/api_proto/messages.hpp"

#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "google/api/annotations.pb.h"
#include "kiv/api/annotations/v1/annotations.pb.h"
#include "kiv/api/daemon/v1/device.pb.h"
#include "kiv/api/daemon/v1/discovery.pb.h"
#include "kiv/api/daemon/v1/health.pb.h"
#include "kiv/api/daemon/v1/pairing.pb.h"
#include "kiv/api/daemon/v1/run.pb.h"
#include "kiv/api/daemon/v1/runner.pb.h"
#include "kiv/api/driver/macos/v1/accessibility.pb.h"
#include "kiv/api/driver/macos/v1/application.pb.h"
#include "kiv/api/driver/macos/v1/media_control.pb.h"
#include "kiv/api/driver/macos/v1/permission.pb.h"
#include "kiv/api/driver/v1/capture.pb.h"
#include "kiv/api/driver/v1/overlay.pb.h"
#include "kiv/api/driver/v1/text_recognition.pb.h"
#include "kiv/api/transport/websocket/v1/websocket.pb.h"

namespace kiv::api_proto {
namespace {

// Touches one type of every generated file, so that each file's descriptor
// is linked in and registered with the generated pool.
void link_every_file() {
  static const bool done = [] {
    (void)google::api::HttpRule::descriptor();
    (void)kiv::api::annotations::v1::MethodEffect_descriptor();
    (void)kiv::api::daemon::v1::Device::descriptor();
    (void)kiv::api::daemon::v1::ApiGroup::descriptor();
    (void)kiv::api::daemon::v1::CheckResponse::descriptor();
    (void)kiv::api::daemon::v1::PairDeviceRequest::descriptor();
    (void)kiv::api::daemon::v1::Run::descriptor();
    (void)kiv::api::daemon::v1::Runner::descriptor();
    (void)kiv::api::driver::macos::v1::FocusTextRequest::descriptor();
    (void)kiv::api::driver::macos::v1::ActivateBundleIdRequest::descriptor();
    (void)kiv::api::driver::macos::v1::NowPlayingState::descriptor();
    (void)kiv::api::driver::macos::v1::ProbePermissionsResponse::descriptor();
    (void)kiv::api::driver::v1::CaptureDisplayResponse::descriptor();
    (void)kiv::api::driver::v1::ShowOverlayRequest::descriptor();
    (void)kiv::api::driver::v1::RecognizeTextRequest::descriptor();
    (void)kiv::api::image::v1::RgbFrame::descriptor();
    (void)kiv::api::transport::websocket::v1::ClientMessage::descriptor();
    return true;
  }();
  (void)done;
}

}  // namespace

const google::protobuf::Message* prototype_for(std::string_view full_name) {
  link_every_file();
  const auto* descriptor =
      google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(std::string(full_name));
  if (descriptor == nullptr) return nullptr;
  return google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor);
}

}  // namespace kiv::api_proto
