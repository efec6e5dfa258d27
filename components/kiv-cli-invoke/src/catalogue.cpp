#include <array>
#include <optional>
#include <span>

#include "kiv/base/made_once.hpp"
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

InvokeCommand make_command(const Entry& entry, CommandNamespace ns) {
  const CommandArguments* arguments = find_command_arguments(entry.id);
  InvokeCommand command;
  command.id = entry.id;
  command.about = entry.about;
  command.arguments = arguments ? arguments : &kNoArguments;
  command.handler = handler_for(entry.id);
  command.command_namespace = ns;
  command.target_policy = entry.policy;
  return command;
}

struct Table {
  std::string_view name;
  std::string_view title;
  CommandNamespace ns;
  std::span<const Entry> entries;
};

constexpr std::array kTables{
    Table{"display", "DISPLAY", CommandNamespace::Display, kDisplay},
    Table{"screen", "SCREEN", CommandNamespace::Screen, kScreen},
    Table{"window", "WINDOW", CommandNamespace::Window, kWindow},
    Table{"input", "INPUT", CommandNamespace::Input, kInput},
    Table{"app", "APP", CommandNamespace::App, kApp},
    Table{"overlay", "OVERLAY", CommandNamespace::Overlay, kOverlay},
    Table{"mediaControl", "MEDIA CONTROL", CommandNamespace::MediaControl, kMediaControl},
    Table{"scan", "SCAN", CommandNamespace::Scan, kScan},
};

constexpr std::size_t kCommandCount = [] {
  std::size_t count = 0;
  for (const Table& table : kTables) count += table.entries.size();
  return count;
}();

}  // namespace

std::vector<CommandGroup> default_groups() {
  std::vector<CommandGroup> groups;
  for (const Table& table : kTables) {
    CommandGroup group;
    group.name = table.name;
    group.title = table.title;
    for (const Entry& entry : table.entries) group.nodes.push_back(CommandNode::command(make_command(entry, table.ns)));
    groups.push_back(std::move(group));
  }
  return groups;
}

const InvokeCommand* resolve_command(std::string_view id) {
  static std::array<kiv::base::MadeOnce, kCommandCount> built;
  static std::array<std::optional<InvokeCommand>, kCommandCount> commands;
  std::size_t index = 0;
  for (const Table& table : kTables) {
    for (const Entry& entry : table.entries) {
      if (entry.id == id) {
        built[index].call([&] { commands[index] = make_command(entry, table.ns); });
        return &*commands[index];
      }
      ++index;
    }
  }
  return nullptr;
}

}  // namespace kiv::cli_invoke
