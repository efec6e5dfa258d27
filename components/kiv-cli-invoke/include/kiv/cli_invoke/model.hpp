#pragma once
// The invoke command model: the static record of one command, the input its
// handler receives, and the single entry that runs it.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiv/base/cli.hpp"
#include "kiv/base/result.hpp"
#include "kiv/cli_invoke/cancellation.hpp"
#include "kiv/cli_invoke/failure.hpp"
#include "kiv/cli_invoke/output.hpp"
#include "kiv/cli_invoke/target.hpp"

namespace kiv::cli_invoke {

struct CommandArguments;
using ArgumentMap = std::map<std::string, std::string>;

enum class CommandNamespace : std::uint8_t {
  Display = 0,
  Screen = 1,
  Window = 2,
  Input = 3,
  App = 4,
  Game = 5,
  Overlay = 6,
  MediaControl = 7,
  Fixture = 8,
  Scan = 9,
};

// "display", "screen", …, "mediaControl", "fixture", "scan".
std::string_view namespace_name(CommandNamespace value);

// Whether the namespace's commands, run in this process, reach the desktop's
// display server: all but the media, scan, fixture and game ones.
bool reaches_desktop(CommandNamespace value);

// Whether the command reads the text of the whole screen (a window's text
// is read once its window is found, which may fail first).
bool reads_screen_text(std::string_view command_id);

struct InvokeCommandInput {
  std::optional<ExecutionTarget> target;
  std::string command_id;
  InvokeCancellation cancellation;
  ArgumentMap args;
  // The argument record parsed from the command line; absent on other roads.
  std::shared_ptr<const std::any> typed_args;
  bool dry_run = false;
  bool json = false;
  bool detail = false;
  bool wide = false;

  // False only for the map entry "overlay" = "false".
  kiv::base::Result<bool, std::string> overlay_enabled() const;
  // The application id of the target, or of the map entry "target".
  kiv::base::Result<std::optional<std::string_view>, std::string> application_target() const;
};

using InvokeOutcome = kiv::base::Result<InvokeCommandOutput, InvokeFailure>;

// A command body that has not run yet. `run` runs it once on the caller's
// thread; a task made by `ready` already holds its outcome.
class InvokeTask {
 public:
  static InvokeTask ready(InvokeOutcome outcome);
  template <typename F>
  static InvokeTask deferred(F body) {
    return InvokeTask(std::make_unique<Body<F>>(std::move(body)));
  }

  InvokeOutcome run() &&;

 private:
  struct BodyBase {
    virtual ~BodyBase() = default;
    virtual InvokeOutcome run() = 0;
  };
  template <typename F>
  struct Body final : BodyBase {
    explicit Body(F f) : body(std::move(f)) {}
    InvokeOutcome run() override { return body(); }
    F body;
  };
  explicit InvokeTask(std::unique_ptr<BodyBase> body) : body_(std::move(body)) {}
  std::unique_ptr<BodyBase> body_;
};

using InvokeHandler = std::function<InvokeTask(InvokeCommandInput)>;

struct ParseCliOutcome;

struct InvokeCommand {
  std::string_view id;
  std::string_view about;
  // The command's own arguments: definition, reader and map codec.
  const CommandArguments* arguments = nullptr;
  InvokeHandler handler;
  CommandNamespace command_namespace = CommandNamespace::Display;
  TargetPolicy target_policy = TargetPolicy::Forbidden;

  // The command's own definition, without the shared options.
  kiv::base::cli::Command cli_command() const;
  // Parses the words after the command id.
  ParseCliOutcome parse_cli_args(const std::vector<std::string>& words) const;
  // Cancellation check, target policy check, then the handler.
  InvokeTask invoke(InvokeCommandInput input) const;
};

// A definition named `id`, shown as "kiv invoke <id>", with the record's own
// arguments and no shared option.
kiv::base::cli::Command typed_command(const CommandArguments& arguments, std::string_view id, std::string_view about);

// Appends the seven shared options; a forbidden policy also gets the
// forbidden-target sentence in its long about text.
kiv::base::cli::Command with_invoke_context(kiv::base::cli::Command definition, TargetPolicy policy);

// Parser ids of the shared options.
inline constexpr const char* kTargetArg = "kiv_target";
inline constexpr const char* kDryRunArg = "kiv_dry_run";
inline constexpr const char* kNoOverlayArg = "kiv_no_overlay";
inline constexpr const char* kStoreRootArg = "kiv_store_root";
inline constexpr const char* kJsonArg = "kiv_json";
inline constexpr const char* kDetailArg = "kiv_detail";
inline constexpr const char* kWideArg = "kiv_wide";

}  // namespace kiv::cli_invoke
