#include "native/ax_common.hpp"

#include <limits>

#include "native/helpers.hpp"
#include "native/window_common.hpp"

namespace kiv::driver_macos::native {

namespace {

bool contains(const std::string& text, std::string_view query) {
  return nativeAsciiLower(text).find(query) != std::string::npos;
}

}  // namespace

bool axMatches(const AxApplication& application, std::string_view query) {
  return contains(application.identity.name, query) || contains(application.identity.bundle_id, query) ||
         contains(application.accessible_name, query);
}

kiv::platform::Result<std::optional<AxApplication>> axTargetApp(Accessibility& accessibility,
                                                                std::string_view query) {
  auto applications = accessibility.applications();
  if (!applications.ok()) return kiv::base::err(applications.error());
  if (query.empty()) {
    auto frontmost = accessibility.frontmost_application();
    if (!frontmost.ok()) return kiv::base::err(frontmost.error());
    if (*frontmost) return *frontmost;
    if (applications->empty()) return std::optional<AxApplication>();
    return std::optional<AxApplication>(applications->front());
  }
  for (auto& application : *applications) {
    if (axMatches(application, query)) return std::optional<AxApplication>(std::move(application));
  }
  return std::optional<AxApplication>();
}

AxElement axRoot(Accessibility& accessibility, std::int64_t pid) {
  // A process id outside the 32-bit range names no process.
  if (pid <= 0 || pid > std::numeric_limits<std::int32_t>::max()) return AxElement{};
  AxElement application = accessibility.application_element(pid);
  if (application.empty()) return application;
  auto window = accessibility.first_window(application);
  return window ? *window : application;
}

AxAttributes axSanitizedAttributes(Accessibility& accessibility, const AxElement& element) {
  AxAttributes attributes = accessibility.attributes(element);
  for (std::string* text : {&attributes.role, &attributes.subrole, &attributes.title, &attributes.description,
                            &attributes.help, &attributes.identifier, &attributes.placeholder, &attributes.value}) {
    *text = nativeSanitize(*text);
  }
  return attributes;
}

std::variant<AxResolvedElement, AxPathResolutionFailure> axResolveObservedPath(
    Accessibility& accessibility, std::int64_t pid, std::string_view path, std::string_view expected_role,
    AxPathWording wording, bool requireTrustedProcess) {
  auto parsed = axObservedPathIndices(path, wording);
  if (auto* failure = std::get_if<AxPathResolutionFailure>(&parsed)) return std::move(*failure);
  const auto& positions = std::get<std::vector<std::int64_t>>(parsed);

  if (requireTrustedProcess && !accessibility.trusted()) {
    return AxPathResolutionFailure{
        "Accessibility permission is required to " + std::string(wording.word) + " an AX node",
        "grant Accessibility permission to the process running KIV, then retry " + std::string(wording.retry)};
  }

  AxElement current = axRoot(accessibility, pid);
  for (std::size_t n = 0; n < positions.size(); ++n) {
    auto children = accessibility.children(current);
    const std::int64_t position = positions[n];
    if (position >= static_cast<std::int64_t>(children.size())) {
      return AxPathResolutionFailure{"AX " + std::string(wording.word) + " path index " + std::to_string(position) +
                                         " is out of range at offset " + std::to_string(n) + "; element has " +
                                         std::to_string(children.size()) + " child(ren)",
                                     axShiftedTreeRecovery(wording)};
    }
    current = std::move(children[static_cast<std::size_t>(position)]);
  }

  AxAttributes attributes = axSanitizedAttributes(accessibility, current);
  if (!expected_role.empty() && expected_role != attributes.role) {
    return AxPathResolutionFailure{"AX " + std::string(wording.word) + " expected role " + std::string(expected_role) +
                                       " at path " + std::string(path) + ", got " + attributes.role,
                                   axShiftedTreeRecovery(wording)};
  }
  return AxResolvedElement{std::move(current), std::move(attributes)};
}

}  // namespace kiv::driver_macos::native
