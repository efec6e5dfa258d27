#pragma once
// Finding and loading the desktop-services module. No environment variable
// chooses it: what is loaded is decided by where the program is installed.

#include <string>
#include <vector>

#include "desktop_services_table.hpp"
#include "kiv/platform/module_loader.hpp"
#include "media_services_table.hpp"
#include "kiv/text_recognition/module_table.hpp"

namespace kiv::platform::linux_x11 {

inline constexpr const char* kDesktopServicesFile = "libkiv-desktop-services.so";
inline constexpr const char* kMediaServicesFile = "libkiv-media-services.so";
inline constexpr const char* kTextRecognitionFile = "libkiv-text-recognition.so";

using kiv::platform::load_services_module;
using kiv::platform::module_candidates;
using kiv::platform::ServicesModule;
using kiv::text_recognition::kTextRecognitionEntry;
using kiv::text_recognition::kTextRecognitionVersion;
using kiv::text_recognition::TextRecognitionSource;
using kiv::text_recognition::TextRecognitionTable;

// Beside the running program (<its folder>/../lib/kiv/), then the build tree's copy.
std::vector<std::string> desktop_services_candidates();

// The table of the first candidate that loads, offers the entry and speaks
// our version; it stays loaded for the process's life. Fails `unavailable`
// naming every path tried and why it did not load.
Result<const DesktopServicesTable*> load_desktop_services(const std::vector<std::string>& candidates);

// This process's table, loaded from the candidates on the first call;
// later calls answer the same without trying again.
Result<const DesktopServicesTable*> desktop_services();

// The media-services module: found and loaded the same way, on the first media call.
std::vector<std::string> media_services_candidates();
Result<const MediaServicesTable*> load_media_services(const std::vector<std::string>& candidates);
Result<const MediaServicesTable*> media_services();

// The text-recognition module: found and loaded the same way, on the first text read.
std::vector<std::string> text_recognition_candidates();
Result<const TextRecognitionTable*> load_text_recognition(const std::vector<std::string>& candidates);
Result<const TextRecognitionTable*> text_recognition_module();

}  // namespace kiv::platform::linux_x11
