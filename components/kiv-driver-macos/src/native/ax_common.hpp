#pragma once
// What the accessibility functions share: finding the target application,
// the root of its tree, resolving an observed path and reading texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kiv/platform/accessibility.hpp"
#include "native/ax_path.hpp"

namespace kiv::driver_macos::native {

using kiv::platform::Accessibility;
using kiv::platform::AxApplication;
using kiv::platform::AxAttributes;
using kiv::platform::AxElement;

// Whether the application's name, bundle identifier or accessible name,
// lower-cased, contains `query` (taken as given).
bool axMatches(const AxApplication& application, std::string_view query);

// The frontmost application for an empty query, else the first one that matches.
kiv::platform::Result<std::optional<AxApplication>> axTargetApp(Accessibility& accessibility, std::string_view query);

// The application's focused window, else its first window, else its own element.
AxElement axRoot(Accessibility& accessibility, std::int64_t pid);

// An element's attributes with every text made one clean line.
AxAttributes axSanitizedAttributes(Accessibility& accessibility, const AxElement& element);

struct AxResolvedElement {
  AxElement element;
  AxAttributes attributes;  // sanitised
};

std::variant<AxResolvedElement, AxPathResolutionFailure> axResolveObservedPath(
    Accessibility& accessibility, std::int64_t pid, std::string_view path, std::string_view expected_role,
    AxPathWording wording, bool requireTrustedProcess = false);

}  // namespace kiv::driver_macos::native
