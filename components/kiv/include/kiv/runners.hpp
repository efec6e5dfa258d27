#pragma once
// The Runner and RunnerClass records and the Runners facade.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kiv/client.hpp"
#include "kiv/error.hpp"
#include "kiv/resource.hpp"
#include "kiv/runs.hpp"

namespace kiv::runners {

class RunnerError {
 public:
  enum class Kind { Client, Identity, Omitted, UnknownRunner, AmbiguousPrefix, NotOwned, DurationRange };
  RunnerError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  static RunnerError client(kiv::error::ClientError error);
  Kind kind() const { return kind_; }
  const std::string& to_string() const { return message_; }

 private:
  Kind kind_;
  std::string message_;
};

template <typename T>
using RunnerResult = kiv::base::Result<T, RunnerError>;

enum class RunnerLifecycle { Ephemeral, UnlessIdle, UnlessShutdown };
int lifecycle_number(RunnerLifecycle lifecycle);
std::optional<RunnerLifecycle> lifecycle_from_number(int number);

// Unsigned seconds and nanoseconds below one second.
struct Duration {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;
  friend bool operator==(const Duration&, const Duration&) = default;
};

struct Runner {
  kiv::resource::RunnerId id;
  kiv::resource::DeviceId device_id;
  kiv::resource::RunnerClassId runner_class;
  std::map<std::string, std::string> labels;
  RunnerLifecycle lifecycle = RunnerLifecycle::Ephemeral;
  std::optional<Duration> idle_timeout;
  int phase = 0;  // kiv.api.daemon.v1.RunnerPhase
  std::optional<kiv::runs::Timestamp> created_at;
  std::optional<std::uint32_t> process_id;
  std::uint64_t active_operations = 0;
  std::optional<kiv::runs::Timestamp> idle_deadline;

  static RunnerResult<Runner> try_from(const kiv::client::v1::Runner& message);
};

struct RunnerClass {
  kiv::resource::RunnerClassId id;
  std::optional<kiv::resource::DeviceId> device_id;
  std::string display_name;
  std::vector<RunnerLifecycle> supported_lifecycles;
  bool available = false;

  static RunnerResult<RunnerClass> try_from(const kiv::client::v1::RunnerClass& message);
};

struct CreateRunner {
  std::optional<kiv::resource::DeviceId> device_id;
  kiv::resource::RunnerClassId runner_class;
  std::map<std::string, std::string> labels;
  RunnerLifecycle lifecycle = RunnerLifecycle::Ephemeral;
  std::optional<Duration> idle_timeout;
};

class Runners {
 public:
  explicit Runners(kiv::client::Client client) : client_(std::move(client)) {}
  RunnerResult<std::vector<Runner>> list() const;
  RunnerResult<Runner> get(const kiv::resource::RunnerSelector& selector,
                           const std::optional<kiv::resource::DeviceId>& device) const;
  RunnerResult<Runner> create(const CreateRunner& request) const;
  RunnerResult<Runner> stop(const kiv::resource::RunnerSelector& selector, const std::optional<kiv::resource::DeviceId>& device,
                            const std::optional<Duration>& grace_period, bool force) const;
  RunnerResult<std::vector<RunnerClass>> classes(const std::optional<kiv::resource::DeviceId>& device) const;

 private:
  kiv::client::Client client_;
};

RunnerResult<std::string> resolve(const kiv::resource::RunnerSelector& selector, const std::vector<Runner>& runners);
kiv::base::Status<RunnerError> validate_device(const Runner& runner, const std::optional<kiv::resource::DeviceId>& device);
RunnerResult<google::protobuf::Duration> duration_to_proto(const Duration& duration);

}  // namespace kiv::runners
