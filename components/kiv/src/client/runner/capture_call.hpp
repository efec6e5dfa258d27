#pragma once
// Capture calls whose pixels go from gRPC's receive buffers straight into
// the driver image: the response is split while it is read, so the pixel
// bytes are copied once, as the plain generated stub copies them into its
// message.

#include <cstdint>
#include <string_view>
#include <vector>

#include "kiv/client/runner/runner_client.hpp"

namespace kiv::client::runner::detail {

// A capture response (Display or Window in field 1, CapturedFrame in field
// 2) with the frame's pixel bytes held apart.
template <typename Response>
struct SplitCapture {
  Response response;           // image.data left empty
  std::vector<std::uint8_t> pixels;
  bool has_pixels = false;
};

// Calls `method` (a full method path) with the request and reads the
// response split; a failed call gives its status.
template <typename Request, typename Response>
CapabilityResult<SplitCapture<Response>> call_capture(const api::RoutedTransport& transport, std::string_view method,
                                                      const Request& request);

// capture_from_proto on a frame whose pixels were held apart.
CapabilityResult<dc::Capture> capture_from_split(pb::CapturedFrame&& frame, std::vector<std::uint8_t>&& pixels,
                                                 bool has_pixels);

}  // namespace kiv::client::runner::detail
