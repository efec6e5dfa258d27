#pragma once
// A trace store for the command tests that keeps the purposes of the
// artifacts and the payloads of the events, and a way to run a body under
// a Run recorded into it.

#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "kiv/tracing/context.hpp"
#include "kiv/tracing/dispatch.hpp"
#include "kiv/tracing/store.hpp"

namespace kiv::cli_invoke::commands::testing {

class KeepingStore final : public kiv::tracing::TracingStore {
 public:
  kiv::base::Status<kiv::tracing::StoreError> write(const kiv::tracing::TraceRecord& record) override {
    std::lock_guard lock(mutex);
    if (const auto* event = std::get_if<kiv::tracing::EventRecord>(&record)) {
      events.push_back(event->schema.name().str() + " " + event->payload.text());
    }
    return kiv::base::Ok{};
  }
  kiv::base::Result<kiv::tracing::ArtifactMetadata, kiv::tracing::StoreError> write_artifact(
      kiv::tracing::ArtifactRequest request) override {
    std::lock_guard lock(mutex);
    purposes.push_back(request.purpose.str());
    return request.metadata();
  }
  kiv::base::Status<kiv::tracing::StoreError> flush() override { return kiv::base::Ok{}; }

  std::mutex mutex;
  std::vector<std::string> purposes;
  std::vector<std::string> events;
};

// Runs `body` in the scope of a new Run recorded into `store`.
template <typename F>
auto recorded(const std::shared_ptr<KeepingStore>& store, F body) {
  using namespace kiv::tracing;
  Dispatch dispatch = DispatchBuilder().tracing_store(store).build().value();
  auto outcome = with_default(dispatch, [&] { return Context::root(RunId::generate()).in_scope(body); });
  (void)dispatch.flush();
  return outcome;
}

}  // namespace kiv::cli_invoke::commands::testing
