// One call of the tool "invoke": checks, recording, the race between the
// command (on a call thread) and the request's cancellation, and the answer.

#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <set>
#include <utility>

#include "kiv/base/call_scope.hpp"
#include "kiv/base/memory_texts.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/base/whitespace.hpp"
#include "kiv/cli/commands/mcp/call_pool.hpp"
#include "kiv/cli/commands/mcp/frontend.hpp"
#include "kiv/cli/invoke_frontend.hpp"
#include "kiv/tracing/context.hpp"

namespace kiv::cli::commands::mcp::frontend {

namespace ci = kiv::cli_invoke;
namespace tr = kiv::tracing;
using kiv::base::Json;

namespace {

// The payload of "kiv.frontend.cancelled".
struct McpFrontendCancellation {
  static constexpr std::string_view kEventName = "kiv.frontend.cancelled";
  static constexpr std::uint32_t kSchemaVersion = 1;
  std::string frontend;
  std::string reason;
};

void to_json(Json& out, const McpFrontendCancellation& payload) {
  out = Json::object();
  out["frontend"] = payload.frontend;
  out["reason"] = payload.reason;
}

kiv::base::Result<std::optional<ci::ExecutionTarget>, std::string> map_target(const McpInvokeTarget& target) {
  struct Field {
    const char* name;
    const std::optional<std::string>* value;
    ci::ExecutionTarget::Kind kind;
  };
  const Field fields[] = {
      {"application_id", &target.application_id, ci::ExecutionTarget::Kind::Application},
      {"window_id", &target.window_id, ci::ExecutionTarget::Kind::Window},
      {"display_id", &target.display_id, ci::ExecutionTarget::Kind::Display},
  };
  const Field* chosen = nullptr;
  for (const auto& field : fields) {
    if (!field.value->has_value()) continue;
    if (chosen != nullptr) {
      return kiv::base::err(std::string("target must set at most one of application_id, window_id, or display_id"));
    }
    chosen = &field;
  }
  if (chosen == nullptr) return std::optional<ci::ExecutionTarget>();
  const std::string& id = **chosen->value;
  if (kiv::base::is_blank(id)) return kiv::base::err("target." + std::string(chosen->name) + " cannot be empty");
  return std::optional<ci::ExecutionTarget>(ci::ExecutionTarget{chosen->kind, id});
}

// Notices for the client's person (who holds the keyboard's turn) go to the
// server's standard error, which MCP leaves to logs.
void notice_on_stderr(const std::string& text) {
  const std::string line = "kiv mcp serve: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// What one call shares between its command and its cancellation: whichever
// claims it first answers.
struct Call {
  std::string command_id;
  tr::RunId run_id;
  tr::Dispatch dispatch;
  tr::Context root;
  AnswerSink answer;
  // What the desktop work under the call sees of its cancellation.
  std::shared_ptr<kiv::base::CallCancel> stop = std::make_shared<kiv::base::CallCancel>();
  std::atomic<bool> claimed{false};
  // The job's place in the pool, given up once a cancellation has answered.
  std::mutex slot_mutex;
  std::shared_ptr<CallPool::Slot> slot;
  bool answered_by_cancellation = false;

  Call(std::string id, tr::RunId run, tr::Dispatch dispatch_handle, AnswerSink sink)
      : command_id(std::move(id)),
        run_id(run),
        dispatch(std::move(dispatch_handle)),
        root(dispatch, run_id),
        answer(std::move(sink)) {}

  bool claim() { return !claimed.exchange(true); }

  template <typename Step>
  decltype(auto) in_scope(Step&& step) {
    return tr::with_default(dispatch, [&]() -> decltype(auto) { return root.in_scope(std::forward<Step>(step)); });
  }

  // Memory that runs out while the answer is made answers the call with
  // the memory text instead (nothing more when even that cannot be made).
  void finish(AdapterOutcome outcome) {
    try {
      answer_with(std::move(outcome));
    } catch (const std::bad_alloc&) {
      try {
        answer(kiv::base::err(ProtocolError{kInternalError, std::string(kiv::base::kAllocationFailedText)}));
      } catch (const std::bad_alloc&) {
      }
    }
  }

  void answer_with(AdapterOutcome outcome) {
    std::optional<std::string> recording_failure;
    if (auto flushed = dispatch.flush(); !flushed) recording_failure = flushed.error().to_string();
    Json presentation = Json::object();
    presentation["run_id"] = run_id.to_string();
    if (outcome) {
      presentation["status"] = "completed";
      presentation["result"] = std::move(outcome.value());
    } else {
      const ci::InvokeFailure& failure = outcome.error();
      presentation["status"] = "failed";
      presentation["command_id"] = command_id;
      presentation["failure"] = failure.message;
      presentation["failure_details"] = Json(failure);
    }
    if (recording_failure) presentation["recording_failure"] = *recording_failure;
    answer(tool_result(presentation, !outcome.ok()));
  }

  // The cancellation's side of the race. Keys the command is sending go
  // out first, and none after: a call answered cancelled types no more.
  void cancel() {
    stop->cancel();
    if (!claim()) return;
    in_scope([] { tr::emit_event(McpFrontendCancellation{"mcp", "request_cancelled"}); });
    // Keys stopped with the cancel: how many characters arrived is known.
    std::string text(ci::InvokeCancelled::kText);
    if (const auto typed = stop->typed()) text += " after " + std::to_string(*typed) + " characters were typed";
    finish(kiv::base::err(ci::InvokeFailure::make(ci::FailureCode::CommandFailed, std::move(text))));
    // Answered: a command slow to stop no longer holds a place of the pool.
    std::lock_guard lock(slot_mutex);
    answered_by_cancellation = true;
    if (slot) slot->release();
  }

  void hold(std::shared_ptr<CallPool::Slot> place) {
    std::lock_guard lock(slot_mutex);
    slot = std::move(place);
    if (answered_by_cancellation) slot->release();
  }
};

// The input keys `command` takes: its own arguments by long option name or
// field name, and the overlay switch. The shared options have fields of
// their own in the request, or none.
std::set<std::string> input_keys(const ci::InvokeCommand& command) {
  static const std::set<std::string> shared = {"target", "dry-run",  "no-overlay", "store-root",
                                               "json",   "detail",   "wide",       "help"};
  std::set<std::string> keys = {"overlay"};
  for (const auto& arg : command.cli_command().args) {
    if (shared.contains(arg.long_name.empty() ? arg.id : arg.long_name)) continue;
    keys.insert(arg.id);
    if (!arg.long_name.empty()) keys.insert(arg.long_name);
  }
  return keys;
}

// "unknown input `dry-run` for input.moveMouse, expected one of `x`, `y`, ...".
std::optional<std::string> unknown_input(const ci::InvokeCommand& command, const ci::ArgumentMap& inputs) {
  std::set<std::string> keys = input_keys(command);
  for (const auto& [key, value] : inputs) {
    if (keys.contains(key)) continue;
    std::string expected;
    for (const auto& arg : command.cli_command().args) {
      std::string name = arg.long_name.empty() ? arg.id : arg.long_name;
      if (!keys.contains(name) || name == "overlay") continue;
      expected += (expected.empty() ? "`" : ", `") + name + "`";
    }
    std::string text = "unknown input " + kiv::base::debug_quote(key) + " for " + std::string(command.id);
    return text + (expected.empty() ? ", which takes no inputs" : ", expected one of " + expected);
  }
  return std::nullopt;
}

// An input given under both its spellings (`hold_duration_ms` and
// `hold-duration-ms`) with different values: which one was meant cannot be
// told. The same value twice is taken.
std::optional<std::string> conflicting_spellings(const ci::InvokeCommand& command, const ci::ArgumentMap& inputs) {
  for (const auto& arg : command.cli_command().args) {
    if (arg.long_name.empty() || arg.long_name == arg.id) continue;
    auto field = inputs.find(arg.id);
    auto option = inputs.find(arg.long_name);
    if (field == inputs.end() || option == inputs.end() || field->second == option->second) continue;
    return "inputs " + kiv::base::debug_quote(arg.id) + " and " + kiv::base::debug_quote(arg.long_name) + " of " +
           std::string(command.id) + " are the same input with different values; give one of them";
  }
  return std::nullopt;
}

}  // namespace

void McpServer::invoke(const InvokeToolRequest& request, const ci::InvokeCancellation& cancellation,
                       CallPool& pool, const Poster& post, AnswerSink answer) const {
  auto adapter = adapters_.find(request.command_id);
  if (adapter == adapters_.end()) {
    answer(kiv::base::err(ProtocolError{kInvalidParams, "unknown invoke command: " + request.command_id}));
    return;
  }
  for (const auto& command : registry_->commands) {
    if (command.id != request.command_id) continue;
    auto refused = unknown_input(command, request.inputs);
    if (!refused) refused = conflicting_spellings(command, request.inputs);
    if (refused) {
      answer(kiv::base::err(ProtocolError{kInvalidParams, std::move(*refused)}));
      return;
    }
  }
  auto dispatch = open_recording_(request.store_root);
  if (!dispatch) {
    // The server's own fault, not the client's parameters.
    answer(kiv::base::err(ProtocolError{kInternalError, std::move(dispatch.error())}));
    return;
  }
  auto target = map_target(request.target);
  if (!target) {
    answer(kiv::base::err(ProtocolError{kInvalidParams, std::move(target.error())}));
    return;
  }
  McpInvokeInput input;
  input.target = std::move(*target);
  input.cancellation = cancellation;
  for (const auto& [key, value] : request.inputs) input.inputs[key] = value;
  input.dry_run = request.dry_run;

  auto call = std::make_shared<Call>(request.command_id, tr::RunId::generate(), std::move(*dispatch),
                                     std::move(answer));
  call->in_scope([] { tr::emit_event(invoke::InvokeFrontendLifecycle{"mcp"}); });

  // A cancellation answers at once, from another thread: the command
  // cannot be dropped and goes on until it notices or ends. The token
  // outlives the call (the answer's sink holds it): it holds the call weakly.
  std::weak_ptr<Call> weak = call;
  cancellation.token().on_cancel([weak, post] {
    if (auto held = weak.lock()) post([held] { held->cancel(); });
  });

  call->hold(pool.submit([call, adapter = adapter->second, input = std::move(input)]() mutable {
    if (call->claimed.load()) return;  // cancelled while it waited its turn
    if (input.cancellation.token().is_cancelled()) {
      call->cancel();
      return;
    }
    ci::CancellationToken token = input.cancellation.token();
    const kiv::base::CallScope scope({"kiv mcp serve " + call->command_id, call->stop, notice_on_stderr});
    AdapterOutcome outcome = call->in_scope([&] { return adapter.invoke(std::move(input)); });
    // A command that ends once cancelled answers as cancelled, even before
    // the posted cancellation runs.
    if (token.is_cancelled()) {
      call->cancel();
      return;
    }
    if (call->claim()) call->finish(std::move(outcome));
  }, [call](std::string reason) {
    if (call->claim()) call->finish(kiv::base::err(ci::InvokeFailure::make(ci::FailureCode::CommandFailed, std::move(reason))));
  }));
}

}  // namespace kiv::cli::commands::mcp::frontend
