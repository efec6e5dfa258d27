#include <array>

#include "kiv/cli_invoke/arguments.hpp"
#include "kiv/cli_invoke/handlers.hpp"
#include "kiv/cli_invoke/registry.hpp"

namespace kiv::cli_invoke {
namespace {

struct Entry {
  std::string_view id;
  TargetPolicy policy;
  std::string_view about;
};

using P = TargetPolicy;

constexpr Entry kDisplay[] = {
    {"display.capture", P::Forbidden,
     "Capture the primary display with its screenshot-to-logical coordinate contract."},
    {"display.list", P::Forbidden, "List connected displays using the normalized KIV coordinate contract."},
};

constexpr Entry kScreen[] = {
    {"screen.captureRegion", P::Forbidden, "Capture one display-contained region and emit its coordinate contract."},
    {"screen.findText", P::Forbidden,
     "Capture a screenshot and locate OCR text anchors in screenshot pixel space. Target activation is not yet "
     "available for this command."},
    {"screen.waitForText", P::Forbidden,
     "Poll live-desktop OCR until a target text anchor appears or the timeout expires. Target activation is not "
     "yet available for this command."},
    {"screen.clickText", P::Forbidden,
     "Capture a screenshot, resolve an OCR text anchor, and click its projected logical point. Target activation "
     "is not yet available for this command."},
};

constexpr Entry kWindow[] = {
    {"window.list", P::Forbidden,
     "List visible macOS window candidates using the normalized KIV window selector model."},
    {"window.capture", P::OptionalApplication,
     "Capture one single-display window and emit a coordinate contract. If activate_target_before_capture is "
     "true, the target app is foregrounded first."},
    {"window.findText", P::OptionalApplication,
     "Capture a resolved window and locate OCR text anchors in window pixel space."},
    {"window.waitForText", P::OptionalApplication,
     "Poll resolved-window OCR until a text anchor appears or the timeout expires."},
    {"window.clickText", P::OptionalApplication,
     "Capture a resolved window, resolve an OCR text anchor, and click its projected logical point."},
};

constexpr Entry kInput[] = {
    {"input.focusText", P::RequiredApplication, "Focus a target macOS text input through AX using its visible text."},
    {"input.axFocusText", P::RequiredApplication,
     "Compatibility alias for input.focusText; focuses a text input through the same macOS AX focus operation."},
    {"input.typeText", P::OptionalKeyboard,
     "Type text into the active macOS control through native CoreGraphics events."},
    {"input.pasteText", P::OptionalKeyboard,
     "Paste text into the active macOS control through the clipboard, then restore the prior clipboard snapshot."},
    {"input.key", P::OptionalKeyboard,
     "Press a keyboard key or shortcut in the active macOS app through native CoreGraphics events."},
    {"input.keys", P::OptionalKeyboard,
     "Press and release a macOS key combination, optionally repeated. Keys are released in reverse order; effects "
     "remain unverified."},
    {"input.keyboard", P::OptionalKeyboard,
     "Execute ordered macOS keyboard actions. Stops on failure with partial progress; delivery does not verify "
     "control effects."},
    {"input.moveMouse", P::Forbidden, "Move the pointer to a logical screen coordinate without activating it."},
    {"input.clickPoint", P::OptionalPoint,
     "Click a point relative to the screen, a target window, or a target display."},
};

constexpr Entry kApp[] = {
    {"app.probePermissions", P::Forbidden,
     "Probe macOS screen recording, accessibility, and automation permissions."},
    {"app.activate", P::RequiredApplication,
     "Bring a target macOS app to the foreground before a foreground-dependent step."},
};

constexpr Entry kOverlay[] = {
    {"overlay.outline", P::Forbidden, "Present one configurable outline layer for visual style inspection."},
    {"overlay.cursor", P::Forbidden, "Present one configurable cursor layer, optionally using runtime SVG source."},
    {"overlay.status", P::Forbidden, "Present one configurable status layer for visual style inspection."},
    {"overlay.captureFrame", P::Forbidden, "Present the reusable capture-frame component around a screen rectangle."},
    {"overlay.clickTarget", P::Forbidden,
     "Present the reusable click-target component with outline, cursor, and status layers."},
};

constexpr Entry kMediaControl[] = {
    {"mediaControl.nowPlaying", P::Forbidden, "Read structured now-playing media state from the desktop backend."},
    {"mediaControl.play", P::Forbidden,
     "Send a generic system media play command and read now-playing state for verification."},
    {"mediaControl.pause", P::Forbidden,
     "Send a generic system media pause command and read now-playing state for verification."},
    {"mediaControl.togglePlayPause", P::Forbidden,
     "Send a generic system media play/pause toggle command and compare now-playing state before and after."},
    {"mediaControl.next", P::Forbidden,
     "Send a generic system media next-track command and compare now-playing identity before and after."},
    {"mediaControl.previous", P::Forbidden,
     "Send a generic system media previous-track command and compare now-playing identity before and after."},
};

constexpr Entry kScan[] = {
    {"scan.frame", P::Forbidden,
     "Produce a single scan-frame-v0 artifact bundle from a hermetic fixture directory and stage it into the run."},
    {"scan.coverage", P::Forbidden,
     "Evaluate typed scan coverage from a fixture and record it in the active run."},
};

// Stands in for a record the argument table does not know: no options.
const CommandArguments kNoArguments{};

template <std::size_t N>
CommandGroup make_group(std::string_view name, std::string_view title, CommandNamespace ns,
                        const Entry (&entries)[N]) {
  CommandGroup group;
  group.name = name;
  group.title = title;
  for (const Entry& entry : entries) {
    const CommandArguments* arguments = find_command_arguments(entry.id);
    InvokeCommand command;
    command.id = entry.id;
    command.about = entry.about;
    command.arguments = arguments ? arguments : &kNoArguments;
    command.handler = handler_for(entry.id);
    command.command_namespace = ns;
    command.target_policy = entry.policy;
    group.nodes.push_back(CommandNode::command(std::move(command)));
  }
  return group;
}

}  // namespace

std::vector<CommandGroup> default_groups() {
  std::vector<CommandGroup> groups;
  groups.push_back(make_group("display", "DISPLAY", CommandNamespace::Display, kDisplay));
  groups.push_back(make_group("screen", "SCREEN", CommandNamespace::Screen, kScreen));
  groups.push_back(make_group("window", "WINDOW", CommandNamespace::Window, kWindow));
  groups.push_back(make_group("input", "INPUT", CommandNamespace::Input, kInput));
  groups.push_back(make_group("app", "APP", CommandNamespace::App, kApp));
  groups.push_back(make_group("overlay", "OVERLAY", CommandNamespace::Overlay, kOverlay));
  groups.push_back(make_group("mediaControl", "MEDIA CONTROL", CommandNamespace::MediaControl, kMediaControl));
  groups.push_back(make_group("scan", "SCAN", CommandNamespace::Scan, kScan));
  return groups;
}

}  // namespace kiv::cli_invoke
