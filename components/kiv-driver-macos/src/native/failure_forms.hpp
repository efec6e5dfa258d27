#pragma once
// Failure forms of the data responses that have a named constructor; each
// is defined with its operation.

#include <string>

#include "kiv/driver_macos/native/bridge.hpp"

namespace kiv::driver_macos::native {

NativeWindowCaptureResponse emptyWindowCaptureResponse(std::string message, std::string recovery_hint);
NativeAxTreeResponse emptyAxTreeResponse(std::string message, std::string recovery_hint);
NativeOcrTextResponse emptyOcrTextResponse(const NativeOcrTextRequest& request, std::string message,
                                           std::string recovery_hint);
NativeOcrTextResponse emptyOcrTextRgbaResponse(const NativeOcrRgbaRequest& request, std::string message,
                                               std::string recovery_hint);
NativeVisualRowsResponse emptyVisualRowsResponse(const NativeVisualRowsRequest& request, std::string message,
                                                 std::string recovery_hint);
NativeWindowMutationResponse emptyWindowMutationResponse(std::string message, std::string recovery_hint);

}  // namespace kiv::driver_macos::native
