#pragma once
// Stand-ins for the services of the desktop modules: each makes its
// service on first use from the table `source` gives, then forwards every
// call to it. When there is no table, every call answers the service's own
// failure (an error, an empty read, an `unavailable` approval) with why.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "desktop_services_table.hpp"
#include "media_services_table.hpp"
#include "kiv/text_recognition/module_table.hpp"

namespace kiv::platform::linux_x11 {

std::unique_ptr<Accessibility> make_accessibility_proxy(DesktopServicesSource source, AtspiDesktop desktop);
std::unique_ptr<Approval> make_approval_proxy(DesktopServicesSource source, std::optional<std::string> display_name,
                                              std::chrono::milliseconds notice_connect_timeout);
std::unique_ptr<ClickWatch> make_click_watch_proxy(DesktopServicesSource source,
                                                   std::optional<std::string> display_name,
                                                   std::chrono::milliseconds connect_timeout);
// Text recognition, from the text-recognition module.
std::unique_ptr<TextRecognition> make_text_recognition_proxy(kiv::text_recognition::TextRecognitionSource source);
// The media players of the media-services module.
std::unique_ptr<MediaPlayers> make_media_players_proxy(MediaServicesSource source);

}  // namespace kiv::platform::linux_x11
