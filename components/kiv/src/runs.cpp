#include "kiv/runs.hpp"

#include "kiv/base/quote.hpp"
#include "kiv/connector.hpp"

namespace kiv::runs {
namespace {

using kiv::base::err;
using kiv::base::Ok;
using kiv::error::ClientError;
using kiv::resource::IdentityError;

RunError identity(const IdentityError& error) { return RunError(RunError::Kind::Identity, error.to_string()); }

std::optional<Timestamp> timestamp(bool present, const google::protobuf::Timestamp& value) {
  if (!present) return std::nullopt;
  return Timestamp{value.seconds(), value.nanos()};
}

std::string without_hyphens(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '-') out.push_back(c);
  return out;
}

}  // namespace

RunError RunError::client(ClientError error) {
  RunError out(Kind::Client, error.message());
  out.client_ = std::move(error);
  return out;
}

int outcome_number(StopOutcome outcome) {
  switch (outcome) {
    case StopOutcome::Succeeded: return kiv::client::v1::RUN_OUTCOME_SUCCEEDED;
    case StopOutcome::Failed: return kiv::client::v1::RUN_OUTCOME_FAILED;
    case StopOutcome::Canceled: return kiv::client::v1::RUN_OUTCOME_CANCELED;
  }
  return 0;
}

RunResult<Run> Run::try_from(const kiv::client::v1::Run& message) {
  if (!message.has_ref()) return err(RunError(RunError::Kind::MissingCanonicalId, "Run response omitted its canonical ID"));
  auto id = kiv::resource::RunId::from_str(message.ref().run_id());
  if (!id) return err(identity(id.error()));
  std::vector<kiv::resource::DeviceId> devices;
  for (const auto& ref : message.devices()) {
    auto device = kiv::resource::DeviceId::from_str(ref.device_id());
    if (!device) return err(identity(device.error()));
    devices.push_back(std::move(device).value());
  }
  const int phase = message.phase() >= 0 && message.phase() <= 5 ? message.phase() : 0;
  return Run{std::move(id).value(),
             phase,
             std::move(devices),
             std::map<std::string, std::string>(message.labels().begin(), message.labels().end()),
             timestamp(message.has_created_at(), message.created_at()),
             timestamp(message.has_completed_at(), message.completed_at())};
}

kiv::base::Status<RunError> Run::validate_device(const std::optional<kiv::resource::DeviceId>& selected) const {
  if (!selected) return Ok{};
  for (const auto& device : device_ids)
    if (device == *selected) return Ok{};
  return err(RunError(RunError::Kind::DeviceNotInRun, "Run " + kiv::base::debug_quote(id.str()) +
                                                          " does not include selected Device " +
                                                          kiv::base::debug_quote(selected->str())));
}

kiv::base::Status<RunError> Run::validate_selection(const std::optional<kiv::resource::RunId>& selected) const {
  if (!selected || *selected == id) return Ok{};
  return err(RunError(RunError::Kind::Conflict, "Run " + kiv::base::debug_quote(id.str()) + " conflicts with selected Run " +
                                                    kiv::base::debug_quote(selected->str())));
}

RunResult<kiv::resource::RunId> resolve(const kiv::resource::RunSelector& selector, const std::vector<Run>& runs) {
  std::vector<const Run*> candidates;
  for (const auto& run : runs)
    if (without_hyphens(run.id.str()).rfind(selector.prefix, 0) == 0) candidates.push_back(&run);
  if (candidates.empty())
    return err(RunError(RunError::Kind::UnknownRun, "unknown Run ID " + kiv::base::debug_quote(selector.prefix)));
  if (candidates.size() > 1)
    return err(RunError(RunError::Kind::AmbiguousPrefix,
                        "ambiguous Run ID prefix " + kiv::base::debug_quote(selector.prefix) + "; provide more characters"));
  return candidates.front()->id;
}

RunResult<std::vector<Run>> Runs::list() const {
  auto listed = client_.connection().list_runs(client_.deadline());
  if (!listed) return err(RunError::client(ClientError::from_status("ListRuns", std::move(listed).error())));
  std::vector<Run> runs;
  for (const auto& message : listed.value()) {
    auto run = Run::try_from(message);
    if (!run) return err(std::move(run).error());
    runs.push_back(std::move(run).value());
  }
  return runs;
}

namespace {

// A whole Run ID (what an implicit Run's context holds) is used as it is:
// listing every Run to find it costs what the daemon's uptime makes it.
constexpr std::size_t kRunIdDigits = 32;

RunResult<std::string> run_id_of(const Runs& runs, const kiv::resource::RunSelector& selector) {
  if (selector.prefix.size() == kRunIdDigits) return selector.prefix;
  auto listed = runs.list();
  if (!listed) return err(std::move(listed).error());
  auto id = resolve(selector, listed.value());
  if (!id) return err(std::move(id).error());
  return id->str();
}

RunResult<Run> answered(const kiv::resource::RunSelector& selector, const char* method,
                        kiv::client::CallResult<kiv::client::v1::Run> run) {
  if (!run && run.error().code == kiv::error::code::NotFound && selector.prefix.size() == kRunIdDigits)
    return err(RunError(RunError::Kind::UnknownRun, "unknown Run ID " + kiv::base::debug_quote(selector.prefix)));
  if (!run) return err(RunError::client(ClientError::from_status(method, std::move(run).error())));
  return Run::try_from(run.value());
}

}  // namespace

RunResult<Run> Runs::get(const kiv::resource::RunSelector& selector) const {
  auto id = run_id_of(*this, selector);
  if (!id) return err(std::move(id).error());
  return answered(selector, "GetRun", client_.connection().get_run(*id, client_.deadline()));
}

RunResult<Run> Runs::stop(const kiv::resource::RunSelector& selector, StopOutcome outcome) const {
  auto id = run_id_of(*this, selector);
  if (!id) return err(std::move(id).error());
  return answered(selector, "StopRun", client_.connection().stop_run(*id, outcome_number(outcome), client_.deadline()));
}

RunResult<Run> Runs::create(std::vector<kiv::resource::DeviceId> device_ids, std::map<std::string, std::string> labels) const {
  kiv::client::v1::CreateRunRequest request;
  for (const auto& id : device_ids) request.add_devices()->set_device_id(id.str());
  for (auto& [key, value] : labels) (*request.mutable_labels())[key] = value;
  auto run = client_.connection().create_run(request, std::nullopt, client_.deadline());
  if (!run) return err(RunError::client(ClientError::from_status("CreateRun", std::move(run).error())));
  return Run::try_from(run.value());
}

}  // namespace kiv::runs
