#pragma once
// kiv-control-harness: the control plane opened as the daemon launch would,
// driven by one JSON object per line on standard input.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "kiv/base/json.hpp"
#include "kiv/daemon/control.hpp"
#include "kiv/daemon/daemon.hpp"
#include "kiv/daemon/providers.hpp"

namespace harness {

using kiv::base::Json;

// The answer to one line: written once, with the line's "id" when it had one.
class Reply {
 public:
  Reply(std::function<void(Json)> write, std::optional<Json> id) : write_(std::move(write)), id_(std::move(id)) {}
  void ok(Json result) const;
  // {"error":TEXT} with "code" when the text has one.
  void error(const std::string& text, std::optional<int> code = std::nullopt) const;

 private:
  std::function<void(Json)> write_;
  std::optional<Json> id_;
};

struct Options {
  std::filesystem::path state_root = ".kiv";
  std::vector<std::filesystem::path> runner_providers;
  std::optional<std::filesystem::path> builtin_executable;
  std::optional<std::string> parent_endpoint;
  std::optional<std::filesystem::path> pairing_store;
};

// What the operations work on.
struct Harness {
  explicit Harness(boost::asio::io_context& context) : io(context) {}
  boost::asio::io_context& io;
  Options options;
  std::shared_ptr<kiv::daemon::Daemon> daemon;
  std::shared_ptr<kiv::daemon::Pairing> pairing;  // when --pairing-store was given
  std::vector<kiv::daemon::RunnerProviderConfig> manifests;
  std::optional<kiv::daemon::RunnerRuntime> builtin_runtime;
  bool shut_down = false;

  // Admitted operations held for `release` and `call_health`.
  std::mutex permits_mutex;
  std::uint64_t next_permit = 0;
  std::map<std::uint64_t, kiv::daemon::RoutedOperation> permits;

  // Whatever the descriptor operations keep alive (the publication).
  std::shared_ptr<void> descriptor;
};

// A failure of reading an operation's arguments.
struct ArgumentError {
  std::string text;
};

using Operation = std::function<void(Harness&, const Json& request, Reply reply)>;
using Operations = std::map<std::string, Operation>;

// One group of operations per file; each adds its own.
void add_control_operations(Operations& operations);
void add_admission_operations(Operations& operations);
void add_pairing_operations(Operations& operations);
void add_descriptor_operations(Operations& operations);

// Opens the pairing store named by --pairing-store; the error text ends the start.
kiv::base::Status<std::string> open_pairing_store(Harness& harness);

// Argument readers: absent optional arguments give nothing; a wrong type
// throws ArgumentError, caught by the dispatcher (inside the harness only).
std::string text_argument(const Json& request, const char* name);
std::optional<std::string> optional_text(const Json& request, const char* name);
kiv::daemon::CallerId caller_argument(const Json& request);
std::optional<kiv::base::Duration> seconds_argument(const Json& request, const char* name);
bool flag_argument(const Json& request, const char* name, bool fallback);
std::optional<std::int64_t> integer_argument(const Json& request, const char* name);
std::map<std::string, std::string> labels_argument(const Json& request);

// JSON forms of the records, with the field names of the library's records.
Json device_json(const kiv::devices::Device& device);
Json run_json(const kiv::runs::Run& run);
Json runner_json(const kiv::runners::Runner& runner);
Json runner_class_json(const kiv::runners::RunnerClass& runner_class);
Json timestamp_json(const std::optional<kiv::runs::Timestamp>& timestamp);

// The code a Control or Pairing failure answers with.
int code_of(const kiv::daemon::ControlError& error);
int code_of(const kiv::daemon::PairingError& error);

}  // namespace harness
