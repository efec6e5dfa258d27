#pragma once
// Resolving a window selector to one listed window: the application by text,
// its ranked candidates, and the matching of listed windows.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/driver_common/error.hpp"
#include "kiv/driver_common/selector.hpp"
#include "kiv/driver_common/window.hpp"
#include "kiv/driver_macos/window_types.hpp"

namespace kiv::driver_macos::support::general {

// At least one full stop, and only ASCII letters, digits, '-', '.' and '_'.
bool looks_like_bundle_identifier(std::string_view text);

// Trimmed and ASCII lower-cased: equal, or either contains the other.
bool app_contains_window(std::string_view selector_text, std::string_view window_app_name);

}  // namespace kiv::driver_macos::support::general

namespace kiv::driver_macos::support::selector {

using DisplayDescriptors = std::vector<capture::types::DisplayDescriptor>;

kiv::base::Result<types::AppSelector, std::string> parse_app_selector(std::string_view text);

kiv::base::Result<types::ResolvedAppRef, std::string> resolve_app_ref(const types::ObservedWindowSnapshot& snapshot,
                                                                      const types::AppSelector& selector);

types::ResolvedAppRef build_resolved_app_ref(const types::AppSelector& selector,
                                             std::optional<std::string> bundle_id,
                                             const std::vector<const types::ObservedWindow*>& windows,
                                             std::string resolution);

bool window_matches_resolved_app(const types::ObservedWindow& window, const types::ResolvedAppRef& app);

std::vector<types::WindowCandidate> build_window_candidates(const types::ObservedWindowSnapshot& snapshot,
                                                            const types::ResolvedAppRef& app,
                                                            const DisplayDescriptors& displays);

std::vector<types::WindowCandidate> filter_window_candidates(const std::vector<types::WindowCandidate>& candidates,
                                                             const types::WindowSelection& selection);

kiv::base::Result<types::WindowCandidate, std::string> resolve_window_candidate(
    const types::ObservedWindowSnapshot& snapshot, const types::ResolvedAppRef& app,
    const DisplayDescriptors& displays, const types::WindowSelection& selection);

}  // namespace kiv::driver_macos::support::selector

namespace kiv::driver_macos {

// Exact: byte equality; Contains: byte-wise containment (an empty matcher
// text matches everything). Case-sensitive, nothing trimmed.
bool matches_text(std::string_view value, const kiv::driver_common::TextMatcher& matcher);

// The title of an Exact title matcher; everything else absent.
types::WindowSelection window_selection_from_selector(const kiv::driver_common::WindowSelector& selector);

// Filters the listed windows by the selector's own matchers.
kiv::base::Result<kiv::driver_common::Window, kiv::driver_common::DriverError> resolve_from_observed_windows(
    const std::vector<types::ObservedWindow>& windows, const kiv::driver_common::WindowSelector& selector);

}  // namespace kiv::driver_macos
