#include "kiv/cli/invoke_frontend.hpp"

#include <malloc.h>

#include <cstdio>
#include <new>
#include <utility>
#include <variant>

#include "huge_page_heap.hpp"
#include "interrupt_cancels.hpp"
#include "kiv/base/call_scope.hpp"
#include "kiv/base/interrupt.hpp"
#include "kiv/base/memory_texts.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/base/uuid.hpp"
#include "kiv/cli/commands/selection.hpp"
#include "kiv/cli_common/output.hpp"
#include "kiv/cli_invoke/help.hpp"
#include "kiv/cli_invoke/invoke_result.hpp"
#include "kiv/cli_invoke/registry.hpp"
#include "kiv/cli_invoke/runner/invoke.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/tracing/context.hpp"
#include "kiv/tracing/file_store.hpp"

namespace kiv::cli::commands::invoke {

namespace ci = kiv::cli_invoke;
namespace tr = kiv::tracing;

void to_json(kiv::base::Json& out, const InvokeFrontendLifecycle& payload) {
  out = kiv::base::Json::object();
  out["frontend"] = payload.frontend;
}

kiv::base::Result<CliTracing, std::string> build_tracing(const std::filesystem::path& working_directory,
                                                         const std::optional<std::filesystem::path>& store_root) {
  if (store_root && store_root->empty()) return kiv::base::err(std::string("--store-root cannot be empty"));
  const std::filesystem::path root = store_root ? *store_root : working_directory / ".kiv" / "store";
  auto store = tr::FileTracingStore::open(root);
  if (!store) return kiv::base::err("failed to open tracing store " + root.string() + ": " + store.error().to_string());
  // One command, whose records are flushed before it answers: written as
  // they come, without a thread to hand them to.
  auto dispatch = tr::DispatchBuilder().tracing_store(*store).on_caller_thread().build();
  if (!dispatch) return kiv::base::err("failed to configure invoke tracing: " + dispatch.error().to_string());
  std::shared_ptr<tr::FileTracingStore> file_store = *store;
  return CliTracing{std::move(*dispatch), file_store,
                    [file_store](const tr::ArtifactMetadata& metadata) { return file_store->artifact_path(metadata); }};
}

kiv::base::Result<tr::RunId, std::string> tracing_run_id(const std::optional<kiv::network::SelectionContext>& context) {
  if (!context || !context->run_id) return tr::RunId::generate();
  const std::string& text = *context->run_id;
  auto fail = [&](std::string_view reason) {
    return kiv::base::err("selected Run ID " + kiv::base::debug_quote(text) +
                          " cannot be projected into the tracing Run identity: " + std::string(reason));
  };
  std::string_view rest = text;
  if (rest.starts_with("run_")) rest.remove_prefix(4);
  auto uuid = kiv::base::Uuid::parse(rest);
  if (!uuid) return fail(uuid.error());
  auto id = tr::RunId::from_str(uuid->to_string());
  if (!id) return fail(id.error().to_string());
  return *id;
}

kiv::base::Result<const kiv::network::SelectionEntries*, std::string> module_selection() {
  return selection::selection_entries();
}

namespace {

// Room for the engines a text command loads and the pictures it reads.
constexpr std::size_t kTextRecognitionHeap = std::size_t{256} << 20;
// What it is mapped ahead of use: reading a screen of 1280 x 800 touches
// 70 to 90 MiB of it.
constexpr std::size_t kTextRecognitionPrefault = std::size_t{64} << 20;
// Heaps for its threads: as fast as one for each of its four readers, for
// less memory (a page's peak 128 MiB against 145 with eight, 102 with one).
constexpr int kTextRecognitionHeaps = 4;

void print(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// In-process unless a Device or Run is selected; a dry run stays in-process
// except for keyboard commands, whose dry run reads the selected Device.
bool runs_in_process(const RootSelection& selection, const ci::ParsedInvocation& parsed,
                     const ci::InvokeCommand& command) {
  if (selection.empty()) return true;
  return parsed.dry_run && command.target_policy != ci::TargetPolicy::OptionalKeyboard;
}

ci::InvokeOutcome cancelled() {
  return kiv::base::err(ci::InvokeFailure::make(ci::FailureCode::CommandFailed, std::string(ci::InvokeCancelled::kText)));
}

bool interrupted(const ci::CancellationToken& token) {
  return token.is_cancelled() || kiv::base::interrupt_signal() != 0;
}

// The routed road's daemon side: the resolved selection and, once the
// command is over, the stop of its implicit Run.
struct Routed {
  const kiv::network::SelectionEntries* entries;
  kiv::network::ResolvedContext resolved;
};

ci::InvokeOutcome execute(const ci::InvokeCommand& command, ci::InvokeCommandInput input, const Routed* routed) {
  tr::emit_event(InvokeFrontendLifecycle{"cli"});
  if (!routed) return command.invoke(std::move(input)).run();
  ci::runner::SectionRoutes routes(*routed->entries);
  return ci::runner::invoke(routed->resolved.context, std::move(input), routes);
}

}  // namespace

namespace {

kiv::base::Result<int, std::string> run_now(const std::vector<std::string>& words, const RootSelection& selection,
                                            const std::filesystem::path& working_directory,
                                            const TracingBuilder& tracing, const SelectionSource& selection_source) {
  std::vector<std::string> line;
  line.reserve(words.size() + 1);
  line.emplace_back("invoke");
  line.insert(line.end(), words.begin(), words.end());
  ci::InvokeArgsOutcome outcome = ci::parse_invoke_args(line);

  if (std::holds_alternative<ci::InvokeArgsOutcome::HelpIndex>(outcome.value)) {
    auto written = kiv::cli_common::write_help(ci::render_help_index(ci::default_registry()));
    if (!written) return kiv::base::err(std::move(written.error()));
    return 0;
  }
  if (auto* help = std::get_if<ci::InvokeArgsOutcome::CommandHelp>(&outcome.value)) {
    ci::InvokeRegistry registry = ci::default_registry();
    const ci::InvokeCommand* command = registry.resolve(help->command_id);
    if (!command) {
      return kiv::base::err("unknown command " + help->command_id +
                            "; use `kiv invoke --help` to inspect available entries");
    }
    auto written = kiv::cli_common::write_help(ci::render_command_help(*command));
    if (!written) return kiv::base::err(std::move(written.error()));
    return 0;
  }
  if (auto* error = std::get_if<ci::InvokeArgsOutcome::Error>(&outcome.value)) {
    // The parser's own report already reads "error: …" with its usage.
    if (error->message.starts_with("error: ")) {
      print(stderr, error->message);
      return 1;
    }
    return kiv::base::err(std::move(error->message));
  }
  ci::ParsedInvocation parsed = std::get<ci::ParsedInvocation>(std::move(outcome.value));

  // The few threads of one command share the main heap instead of each
  // mapping a heap of its own; a command that reads text gives its
  // recognition's threads heaps of their own where there is room.
  ::mallopt(M_ARENA_MAX, 1);
  const ci::InvokeCommand* command = ci::resolve_command(parsed.command_id);
  // The desktop is reached, and the text recogniser loads, while the store
  // opens and the screen is captured.
  if (command && !parsed.dry_run && runs_in_process(selection, parsed, *command) &&
      ci::reaches_desktop(command->command_namespace)) {
    const bool reads_text = ci::reads_screen_text(parsed.command_id);
    if (reads_text) {
      use_thread_heaps(kTextRecognitionHeaps);
      use_huge_page_heap(kTextRecognitionHeap, kTextRecognitionPrefault);
    }
    kiv::driver_macos::native::prepare_platform();
    if (reads_text) kiv::driver_macos::native::prepare_text_recognition();
  }

  auto built = tracing(working_directory, parsed.store_root);
  if (!built) return kiv::base::err(std::move(built.error()));
  CliTracing cli_tracing = std::move(*built);

  if (!command) return kiv::base::err("unknown invoke command: " + parsed.command_id);

  const bool in_process = runs_in_process(selection, parsed, *command);

  ci::InvokeCommandInput input;
  input.target = std::move(parsed.target);
  input.command_id = parsed.command_id;
  input.cancellation = ci::InvokeCancellation::create();
  const ci::CancellationToken token = input.cancellation.token();
  // SIGINT and SIGTERM cancel the command: it stops at its next check and
  // writes no half artifact. On the routed road they also cover the
  // selection and the stop of the implicit Run, which a call in flight
  // delays but never skips.
  InterruptCancels interrupts(token);
  // Desktop work far below knows what it works for: a wait for the
  // keyboard's turn names the command to other typists and says here who
  // is in its way.
  const kiv::base::CallScope scope({"kiv invoke " + parsed.command_id, nullptr, [](const std::string& text) {
                                      print(stderr, "kiv invoke: " + kiv::cli_common::terminal_safe_lines(text) + "\n");
                                    }});
  input.args = std::move(parsed.args);
  input.typed_args = std::move(parsed.typed_args);
  input.dry_run = parsed.dry_run;
  input.json = parsed.json;
  input.detail = parsed.detail;
  input.wide = parsed.wide;

  std::optional<Routed> routed;
  if (!in_process && !interrupted(token)) {
    auto entries = selection_source();
    if (!entries) return kiv::base::err(std::move(entries.error()));
    // The first signal also ends a call the Runner does not answer.
    if (entries.value()->follow_interrupts) entries.value()->follow_interrupts(&kiv::base::interrupt_signal);
    auto resolved = entries.value()->resolve_selected_context({}, selection::flags_of(selection));
    if (!resolved) return kiv::base::err(std::move(resolved.error()));
    routed = Routed{entries.value(), std::move(resolved).value()};
  }
  // Stops the implicit Run; the text of a failed stop.
  auto finish = [&](bool succeeded) -> std::optional<std::string> {
    if (!routed) return std::nullopt;
    auto finished = routed->entries->finish(routed->resolved, succeeded);
    if (!finished) return finished.error();
    return std::nullopt;
  };

  auto traced = tracing_run_id(routed ? std::optional(routed->resolved.context) : std::nullopt);
  if (!traced) {
    if (auto stop_error = finish(false)) {
      print(stderr, "warning: failed to finalize the selected invoke Run: " +
                      kiv::cli_common::terminal_safe_lines(*stop_error) + "\n");
    }
    return kiv::base::err(std::move(traced.error()));
  }
  const tr::RunId run_id = *traced;

  ci::InvokeOutcome result = cancelled();
  if (in_process || (routed && !interrupted(token))) {
    result = tr::with_default(cli_tracing.dispatch, [&] {
      tr::Context root = tr::Context::root(run_id);
      return root.in_scope([&] {
        auto step = root.instrument([&] { return execute(*command, std::move(input), routed ? &*routed : nullptr); });
        return step();
      });
    });
  }
  // An interrupt that cut a call short counts, whatever that call answered.
  if (interrupted(token)) result = cancelled();

  // The Runner's answer stands whatever became of the Run: work that was
  // done is never reported as failed (a caller would do it twice).
  if (auto stop_error = finish(result.ok())) {
    print(stderr, "warning: failed to finalize the selected invoke Run: " +
                      kiv::cli_common::terminal_safe_lines(*stop_error) + "\n");
  }

  if (auto flushed = cli_tracing.dispatch.flush(); !flushed) {
    print(stderr, "warning: invoke recording failure for run " + run_id.to_string() + ": " +
                      flushed.error().to_string() + "\n");
  }

  std::vector<std::pair<tr::ArtifactUri, std::filesystem::path>> paths;
  if (result.ok()) {
    for (const tr::ArtifactMetadata& artifact : result.value().artifacts) {
      paths.emplace_back(artifact.uri, cli_tracing.artifact_path(artifact));
    }
  }
  ci::InvokeResult document = ci::InvokeResult::with_artifact_paths(
      ci::InvokeResult::from_command_result(run_id, *command, std::move(result)), paths);
  return ci::render_invoke_result(document, ci::InvokeRenderOptions{parsed.json, parsed.detail, parsed.wide});
}

}  // namespace

kiv::base::Result<int, std::string> run(const std::vector<std::string>& words, const RootSelection& selection,
                                        const std::filesystem::path& working_directory,
                                        const TracingBuilder& tracing, const SelectionSource& selection_source) {
  // Memory that runs out around the command (starting it, recording it,
  // writing its document) fails the invocation, never the process.
  try {
    return run_now(words, selection, working_directory, tracing, selection_source);
  } catch (const std::bad_alloc&) {
    return kiv::base::err(std::string(kiv::base::kAllocationFailedText));
  }
}

}  // namespace kiv::cli::commands::invoke
