// Visual row detection: bands of content in a screenshot file, found in a
// strip near its left edge.

#include "native/failure_forms.hpp"
#include "native/helpers.hpp"
#include "native/image.hpp"
#include "native/visual_rows_analysis.hpp"
#include "native/window_common.hpp"

namespace kiv::driver_macos::native {

NativeVisualRowsResponse emptyVisualRowsResponse(const NativeVisualRowsRequest& request, std::string message,
                                                 std::string recovery_hint) {
  NativeVisualRowsResponse response;
  response.detected_at = nativeNowIso8601();
  response.image_path = request.image_path;
  response.crop_enabled = request.crop_enabled;
  response.crop_x = request.crop_x;
  response.crop_y = request.crop_y;
  response.crop_width = request.crop_width;
  response.crop_height = request.crop_height;
  response.error_message = std::move(message);
  response.recovery_hint = std::move(recovery_hint);
  return response;
}

NativeVisualRowsResponse find_visual_rows(NativeVisualRowsRequest request) {
  auto loaded = loadImage(request.image_path);
  if (!loaded)
    return emptyVisualRowsResponse(request, "could not load image for visual row detection at " + request.image_path,
                                   "verify the image artifact path exists and is readable");

  NativeImage analysed;
  std::int64_t offset_x = 0;
  std::int64_t offset_y = 0;
  if (request.crop_enabled) {
    const NativeRect rect = nativeIntegralRect(
        NativeRect{static_cast<double>(request.crop_x), static_cast<double>(request.crop_y),
                   static_cast<double>(request.crop_width), static_cast<double>(request.crop_height)});
    if (!(rect.width > 0) || !(rect.height > 0))
      return emptyVisualRowsResponse(request, "invalid visual-row crop rect " + nativeRectText(rect),
                                     "pass a positive crop region inside the image bounds");
    auto cropped = nativeCropImage(*loaded, rect);
    if (!cropped)
      return emptyVisualRowsResponse(request, "could not crop visual-row image to " + nativeRectText(rect),
                                     "pass a crop region inside the image bounds");
    analysed = std::move(*cropped);
    offset_x = nativeRound(rect.x);
    offset_y = nativeRound(rect.y);
  } else {
    analysed = *loaded;
  }

  const VisualAnalysis analysis = analyseVisualRows(analysed);

  NativeVisualRowsResponse response;
  response.detected_at = nativeNowIso8601();
  response.image_path = request.image_path;
  response.image_width = loaded->width;
  response.image_height = loaded->height;
  response.crop_enabled = request.crop_enabled;
  response.crop_x = offset_x;
  response.crop_y = offset_y;
  response.crop_width = request.crop_width;
  response.crop_height = request.crop_height;
  response.analysis_strip_x = analysis.strip.x;
  response.analysis_strip_y = 0;
  response.analysis_strip_width = analysis.strip.width;
  response.analysis_strip_height = analysed.height;
  for (std::size_t i = 0; i < analysis.rows.size(); ++i) {
    const VisualRow& row = analysis.rows[i];
    response.row_indices.push_back(static_cast<std::int64_t>(i));
    response.x_values.push_back(offset_x + row.x);
    response.y_values.push_back(offset_y + row.y);
    response.width_values.push_back(row.width);
    response.height_values.push_back(row.height);
    response.peak_densities.push_back(row.peak_density);
  }
  return response;
}

}  // namespace kiv::driver_macos::native
