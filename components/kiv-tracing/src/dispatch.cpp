#include "kiv/tracing/dispatch.hpp"

#include "kiv/base/small_thread.hpp"
#include "thread_state.hpp"
#include "work_queue.hpp"
#include "worker.hpp"

namespace kiv::tracing {

std::string FlushError::to_string() const { return std::to_string(failures.size()) + " tracing dispatch failure(s)"; }
std::ostream& operator<<(std::ostream& out, const FlushError& error) { return out << error.to_string(); }

std::string BuildError::to_string() const {
  return kind == Kind::MultipleStores ? "a dispatch accepts at most one tracing store"
                                      : "failed to start the tracing worker";
}
std::ostream& operator<<(std::ostream& out, const BuildError& error) { return out << error.to_string(); }

base::Result<std::optional<ArtifactMetadata>, StoreError> ArtifactEmission::wait() {
  if (!receipt_) return std::optional<ArtifactMetadata>();
  auto answer = receipt_->wait();
  receipt_.reset();
  if (!answer) return base::err(store_error("kiv.tracing.artifact_receipt_closed"));
  if (!answer->ok()) return base::err(std::move(*answer).error());
  return std::optional<ArtifactMetadata>(std::move(*answer).value());
}

namespace {

using detail::ArtifactWork;
using detail::FlushWork;

FlushError worker_closed() {
  return FlushError{{DispatchFailure{ErrorCode("kiv.tracing.worker_closed"), DispatchFailureKind::Flush}}};
}

}  // namespace

void Dispatch::submit(TraceRecord record) const {
  if (!sender_) return;
  (void)sender_->push(std::move(record));
}

ArtifactEmission Dispatch::submit_artifact(const RunId& run, const std::optional<SpanId>& span,
                                           NewArtifact artifact) const {
  if (!sender_) return ArtifactEmission();
  auto [sender, receiver] = make_one_shot<ArtifactReceipt>();
  auto returned = sender_->push(ArtifactWork{run, span, std::move(artifact), std::move(sender)});
  if (returned) return ArtifactEmission();
  return ArtifactEmission(std::move(receiver));
}

base::Status<FlushError> Dispatch::flush() const {
  if (!sender_) return base::Ok{};
  auto [sender, receiver] = make_one_shot<base::Status<FlushError>>();
  if (sender_->push(FlushWork{std::move(sender)})) return base::err(worker_closed());
  auto answer = receiver.wait();
  if (!answer) return base::err(worker_closed());
  return std::move(*answer);
}

DispatchBuilder& DispatchBuilder::tracing_store(std::shared_ptr<TracingStore> store) {
  if (store_) multiple_stores_ = true;
  store_ = std::move(store);
  return *this;
}

DispatchBuilder& DispatchBuilder::exporter(std::shared_ptr<TraceExporter> exporter) {
  exporters_.push_back(std::move(exporter));
  return *this;
}

DispatchBuilder& DispatchBuilder::on_caller_thread() {
  on_caller_thread_ = true;
  return *this;
}

DispatchBuilder& DispatchBuilder::error_reporter(std::shared_ptr<DispatchErrorReporter> reporter) {
  reporter_ = std::move(reporter);
  return *this;
}

base::Result<Dispatch, BuildError> DispatchBuilder::build() {
  if (multiple_stores_) return base::err(BuildError{BuildError::Kind::MultipleStores});
  if (!store_ && exporters_.empty()) return Dispatch::disabled();
  bool has_store = store_ != nullptr;
  auto reporter = reporter_ ? reporter_ : std::make_shared<DiscardReporter>();
  if (on_caller_thread_) {
    auto worker = std::make_unique<detail::Worker>(nullptr, std::move(exporters_), std::move(store_), std::move(reporter));
    return Dispatch(std::make_shared<detail::SenderHandle>(std::move(worker)), has_store);
  }
  auto channel = std::make_shared<detail::Channel>();
  auto worker = std::make_shared<detail::Worker>(channel, std::move(exporters_), std::move(store_), std::move(reporter));
  if (!base::start_small_detached([worker] { worker->run(); })) return base::err(BuildError{BuildError::Kind::WorkerStart});
  return Dispatch(std::make_shared<detail::SenderHandle>(std::move(channel)), has_store);
}

namespace {

// Per-thread default dispatches.
struct DefaultStack {
  std::vector<Dispatch> stack;
};

DefaultStack* default_stack() { return detail::thread_state<DefaultStack>(); }

}  // namespace

std::optional<Dispatch> current_dispatch() {
  DefaultStack* defaults = default_stack();
  if (!defaults || defaults->stack.empty()) return std::nullopt;
  return defaults->stack.back();
}

DefaultDispatchGuard::DefaultDispatchGuard(const Dispatch& dispatch) : pushed_(false) {
  if (DefaultStack* defaults = default_stack()) {
    defaults->stack.push_back(dispatch);
    pushed_ = true;
  }
}

DefaultDispatchGuard::~DefaultDispatchGuard() {
  if (!pushed_) return;
  if (DefaultStack* defaults = default_stack()) defaults->stack.pop_back();
}

}  // namespace kiv::tracing
