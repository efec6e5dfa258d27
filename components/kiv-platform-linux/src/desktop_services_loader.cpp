#include "desktop_services_loader.hpp"

#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

std::vector<std::string> desktop_services_candidates() {
  return module_candidates(kDesktopServicesFile, KIV_DESKTOP_SERVICES_BUILD_PATH);
}

Result<const DesktopServicesTable*> load_desktop_services(const std::vector<std::string>& candidates) {
  // The module's X code puts its error handler in front of ours: ours must be in first.
  install_handlers_once();
  auto table = load_services_module(
      {kDesktopServicesFile, kDesktopServicesEntry, kDesktopServicesVersion, "desktop services"}, candidates);
  if (!table.ok()) return kiv::base::err(table.error());
  return static_cast<const DesktopServicesTable*>(*table);
}

Result<const DesktopServicesTable*> desktop_services() {
  static const Result<const DesktopServicesTable*> loaded = load_desktop_services(desktop_services_candidates());
  return loaded;
}

std::vector<std::string> media_services_candidates() {
  return module_candidates(kMediaServicesFile, KIV_MEDIA_SERVICES_BUILD_PATH);
}

Result<const MediaServicesTable*> load_media_services(const std::vector<std::string>& candidates) {
  auto table = load_services_module(
      {kMediaServicesFile, kMediaServicesEntry, kMediaServicesVersion, "media services"}, candidates);
  if (!table.ok()) return kiv::base::err(table.error());
  return static_cast<const MediaServicesTable*>(*table);
}

Result<const MediaServicesTable*> media_services() {
  static const Result<const MediaServicesTable*> loaded = load_media_services(media_services_candidates());
  return loaded;
}

std::vector<std::string> text_recognition_candidates() {
  return module_candidates(kTextRecognitionFile, KIV_TEXT_RECOGNITION_BUILD_PATH);
}

Result<const TextRecognitionTable*> load_text_recognition(const std::vector<std::string>& candidates) {
  auto table = load_services_module(
      {kTextRecognitionFile, kTextRecognitionEntry, kTextRecognitionVersion, "text recognition"}, candidates);
  if (!table.ok()) return kiv::base::err(table.error());
  return static_cast<const TextRecognitionTable*>(*table);
}

Result<const TextRecognitionTable*> text_recognition_module() {
  static const Result<const TextRecognitionTable*> loaded = load_text_recognition(text_recognition_candidates());
  return loaded;
}

}  // namespace kiv::platform::linux_x11
