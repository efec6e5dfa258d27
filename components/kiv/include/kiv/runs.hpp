#pragma once
// The Run record and the Runs facade.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kiv/client.hpp"
#include "kiv/error.hpp"
#include "kiv/resource.hpp"

namespace kiv::runs {

class RunError {
 public:
  enum class Kind { Client, Identity, MissingCanonicalId, UnknownRun, AmbiguousPrefix, DeviceNotInRun, Conflict };
  RunError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  static RunError client(kiv::error::ClientError error);
  Kind kind() const { return kind_; }
  const std::string& to_string() const { return message_; }
  const std::optional<kiv::error::ClientError>& client_error() const { return client_; }

 private:
  Kind kind_;
  std::string message_;
  std::optional<kiv::error::ClientError> client_;
};

template <typename T>
using RunResult = kiv::base::Result<T, RunError>;

struct Timestamp {
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;
  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

struct Run {
  kiv::resource::RunId id;
  int phase = 0;  // kiv.api.daemon.v1.RunPhase
  std::vector<kiv::resource::DeviceId> device_ids;
  std::map<std::string, std::string> labels;
  std::optional<Timestamp> created_at;
  std::optional<Timestamp> completed_at;

  static RunResult<Run> try_from(const kiv::client::v1::Run& message);
  kiv::base::Status<RunError> validate_device(const std::optional<kiv::resource::DeviceId>& selected) const;
  kiv::base::Status<RunError> validate_selection(const std::optional<kiv::resource::RunId>& selected) const;
};

enum class StopOutcome { Succeeded, Failed, Canceled };
int outcome_number(StopOutcome outcome);

class Runs {
 public:
  explicit Runs(kiv::client::Client client) : client_(std::move(client)) {}
  RunResult<std::vector<Run>> list() const;
  RunResult<Run> get(const kiv::resource::RunSelector& selector) const;
  RunResult<Run> create(std::vector<kiv::resource::DeviceId> device_ids, std::map<std::string, std::string> labels) const;
  RunResult<Run> stop(const kiv::resource::RunSelector& selector, StopOutcome outcome) const;

 private:
  kiv::client::Client client_;
};

RunResult<kiv::resource::RunId> resolve(const kiv::resource::RunSelector& selector, const std::vector<Run>& runs);

}  // namespace kiv::runs
