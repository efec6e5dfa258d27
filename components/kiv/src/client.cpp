// Context resolution: from a context to a connected daemon client, across
// the local daemon and the paired-device profiles.
#include "kiv/client.hpp"

#include "kiv/base/quote.hpp"
#include "kiv/discovery.hpp"
#include "resolution_notes.hpp"

namespace kiv::client {
namespace {

using kiv::base::err;
using kiv::base::Ok;
using kiv::context::KivContext;
using kiv::error::ClientError;
using Kind = ContextError::Kind;

ContextError from_discovery(const kiv::discovery::DiscoveryError& error) { return ContextError(Kind::Discovery, error.to_string()); }
ContextError from_profile(const kiv::profile::ProfileError& error) { return ContextError(Kind::Profile, error.to_string()); }

ContextError connect_error(const std::string& text) { return ContextError(Kind::Connect, "failed to connect to KIV API server: " + text); }

// The same for the daemon discovery found, naming where it was found
// unless the caller gave the endpoint itself.
ContextError discovered_connect_error(const std::string& text, const kiv::endpoint::ConnectEndpoint& endpoint,
                                      const std::optional<std::string>& explicit_endpoint) {
  if (explicit_endpoint) return connect_error(text);
  return connect_error(text + " (endpoint " + endpoint.to_string() + " from " +
                       kiv::discovery::endpoint_origin(std::nullopt) + ")");
}

ContextError list_devices_error(kiv::error::GrpcStatus status) {
  ClientError client = ClientError::from_status("ListDevices", std::move(status));
  std::string message = "paired daemon ListDevices failed: " + client.message();
  return ContextError(Kind::PairedListDevices, std::move(message), std::move(client));
}

ContextError run_lookup_error(const std::string& label, kiv::error::GrpcStatus status, const char* method = "ListRuns") {
  ClientError client = ClientError::from_status(method, std::move(status));
  std::string message = "failed to look up Run on " + label + ": " + client.message();
  return ContextError(Kind::RunLookup, std::move(message), std::move(client));
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

// The local daemon: nothing when no daemon was found.
struct Local {
  std::string endpoint_text;
  std::shared_ptr<Connection> connection;
};

ContextResult<std::optional<Local>> connect_local(const ConnectorPtr& connector, Deadline deadline) {
  auto endpoint = kiv::discovery::resolve(std::nullopt);
  if (!endpoint) return err(from_discovery(endpoint.error()));
  if (!endpoint.value()) return std::optional<Local>();
  auto connection = connector->connect(*endpoint.value(), deadline);
  if (!connection) return err(discovered_connect_error(connection.error(), *endpoint.value(), std::nullopt));
  return std::optional<Local>(Local{endpoint.value()->to_string(), std::move(connection).value()});
}

ContextError local_list_devices_error(const Local& local, kiv::error::GrpcStatus status) {
  ClientError client = ClientError::from_status("ListDevices", std::move(status));
  std::string message = "local daemon ListDevices failed: " + client.message() + " (" +
                        local_endpoint_origin(local.endpoint_text, &client.status()) + ")";
  return ContextError(Kind::LocalListDevices, std::move(message), std::move(client));
}

// Stored profiles; a missing store file lists none.
ContextResult<std::vector<kiv::profile::ConfiguredDevice>> listed_profiles(const kiv::profile::ProfileStore& store) {
  auto devices = store.list_devices();
  if (!devices) {
    if (devices.error().is_missing_store()) return std::vector<kiv::profile::ConfiguredDevice>();
    return err(from_profile(devices.error()));
  }
  return std::move(devices).value();
}

bool same_authority(const std::string& a, const std::string& b) {
  return kiv::resource::ascii_lower(a) == kiv::resource::ascii_lower(b);
}

constexpr std::size_t kRunIdDigits = 32;

bool is_hex(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::string local_endpoint_origin(const std::string& endpoint, const kiv::error::GrpcStatus* answered) {
  const bool shutting_down = answered != nullptr && kiv::error::is_daemon_shutting_down(*answered);
  return "endpoint " + endpoint + " from " + kiv::discovery::endpoint_origin(std::nullopt, !shutting_down);
}

PlacementError PlacementError::context(ContextError error) {
  PlacementError out(Kind::Context, error.to_string());
  out.context_ = std::move(error);
  return out;
}

PlacementError PlacementError::client(ClientError error) { return PlacementError(Kind::Client, error.message()); }

kiv::base::Status<ContextError> validate_context_selectors(const KivContext& context) {
  if (context.device_id) {
    if (auto selector = kiv::resource::DeviceSelector::parse_id(*context.device_id); !selector)
      return err(ContextError(Kind::Identity, selector.error().to_string()));
  }
  if (context.run_id) {
    std::string prefix = kiv::resource::normalize_prefix(*context.run_id);
    if (prefix.empty() || !is_hex(prefix))
      return err(ContextError(Kind::Identity, kiv::resource::IdentityError::invalid_id_selector("Run").to_string()));
  }
  return Ok{};
}

std::optional<kiv::resource::DeviceSelector> context_device_selector(const KivContext& context) {
  if (context.device_id) return kiv::resource::DeviceSelector{kiv::resource::normalize_prefix(*context.device_id), std::nullopt};
  if (context.device_name) return kiv::resource::DeviceSelector::by_name(*context.device_name);
  return std::nullopt;
}

std::vector<v1::Device> matching_devices(const KivContext& context, const std::vector<v1::Device>& devices) {
  if (!context.device_id && !context.device_name) return devices;
  kiv::resource::DeviceSelector selector;
  if (context.device_id) selector.id_prefix = kiv::resource::normalize_prefix(*context.device_id);
  selector.name = context.device_name;
  std::vector<v1::Device> out;
  for (const auto& device : devices)
    if (device.has_ref() && selector.matches_wire(device.ref().device_id(), device.name())) out.push_back(device);
  return out;
}

kiv::base::Status<ContextError> context_matches_canonical_device(const KivContext& context, const v1::Device& device) {
  if (!context.device_id) return Ok{};
  kiv::resource::DeviceSelector selector{kiv::resource::normalize_prefix(*context.device_id), std::nullopt};
  if (device.has_ref() && selector.matches_wire(device.ref().device_id(), device.name())) return Ok{};
  return err(ContextError(Kind::MissingCanonicalDevice,
                          "paired daemon did not expose configured canonical Device ID " + kiv::base::debug_quote(*context.device_id)));
}

std::vector<std::string> matching_run_ids(std::string_view prefix, const std::vector<v1::Run>& runs) {
  std::string normalised = kiv::resource::normalize_prefix(prefix);
  if (normalised.empty() || !is_hex(normalised)) return {};
  std::vector<std::string> ids;
  for (const auto& run : runs)
    if (run.has_ref() && kiv::resource::normalize_prefix(run.ref().run_id()).rfind(normalised, 0) == 0)
      ids.push_back(run.ref().run_id());
  return ids;
}

ContextResult<Client> resolve_context_with_profiles(const ConnectorPtr& connector, const KivContext& context,
                                                    const kiv::profile::ProfileStore& store, Deadline deadline) {
  if (auto valid = validate_context_selectors(context); !valid) return err(std::move(valid).error());
  auto profile = store.resolve(context);
  if (!profile) return err(from_profile(profile.error()));
  if (context.daemon_endpoint) {
    auto named = kiv::profile::validate_remote_endpoint(*context.daemon_endpoint);
    if (!named) return err(from_profile(named.error()));
    if (!same_authority(named->authority(), profile->endpoint.authority()))
      return err(ContextError(Kind::EndpointMismatch, "context daemon endpoint " + kiv::base::debug_quote(named->to_string()) +
                                                          " does not match paired Device profile endpoint " +
                                                          kiv::base::debug_quote(profile->endpoint.to_string())));
  }
  auto connection = connector->connect_paired(profile->endpoint.to_string(), profile->device_credential, deadline);
  if (!connection)
    return err(ContextError(Kind::PairedConnect, "failed to connect to paired KIV API server: " + connection.error()));
  auto devices = connection.value()->list_devices(deadline);
  if (!devices) return err(list_devices_error(std::move(devices).error()));
  const v1::Device* found = nullptr;
  for (const auto& device : devices.value()) {
    if (device.has_ref() && device.ref().device_id() == profile->device_id) {
      found = &device;
      break;
    }
  }
  if (!found)
    return err(ContextError(Kind::MissingCanonicalDevice, "paired daemon did not expose configured canonical Device ID " +
                                                              kiv::base::debug_quote(profile->device_id)));
  KivContext resolved = context;
  resolved.device_id = profile->device_id;
  resolved.device_name = found->name().empty() ? std::nullopt : std::optional<std::string>(found->name());
  resolved.daemon_endpoint = profile->endpoint.to_string();
  resolved.config_profile = profile->config_profile;
  return Client(connector, std::move(connection).value(), std::move(resolved), deadline);
}

// The Runs of one daemon that the selector names: a whole ID is asked for
// directly (listing every Run costs what the daemon's uptime makes it), a
// prefix needs the list.
ContextResult<std::vector<std::string>> runs_named(Connection& connection, const std::string& selector,
                                                   const std::string& label, Deadline deadline) {
  std::string whole = kiv::resource::normalize_prefix(selector);
  if (whole.size() == kRunIdDigits) {
    auto run = connection.get_run(whole, deadline);
    if (!run && run.error().code == kiv::error::code::NotFound) return std::vector<std::string>();
    if (!run) return err(run_lookup_error(label, std::move(run).error(), "GetRun"));
    if (!run->has_ref()) return std::vector<std::string>();
    return std::vector<std::string>{run->ref().run_id()};
  }
  auto runs = connection.list_runs(deadline);
  if (!runs) return err(run_lookup_error(label, std::move(runs).error()));
  return matching_run_ids(selector, runs.value());
}

ContextResult<Client> resolve_run_context(const ConnectorPtr& connector, const KivContext& context, Deadline deadline) {
  struct Match {
    std::string label;
    std::string run_id;
    Client client;
    std::string where;  // the daemon, for a warning
  };
  // A daemon that could not be asked ends the lookup of a prefix, which
  // must be unambiguous across every daemon; a whole Run ID names one Run
  // wherever it is found, so the others are only warned about.
  struct Unasked {
    std::string label;
    ContextError error;
  };
  std::vector<Match> matches;
  std::vector<Unasked> unasked;
  const std::string& run_id = *context.run_id;
  const bool whole = kiv::resource::normalize_prefix(run_id).size() == kRunIdDigits;

  auto local = connect_local(connector, deadline);
  std::optional<std::vector<std::string>> local_ids;
  if (local && local.value()) {
    auto ids = runs_named(*local.value()->connection, run_id, "local daemon", deadline);
    if (!ids) {
      if (!whole) return err(std::move(ids).error());
      unasked.push_back({"the local daemon", std::move(ids).error()});
    } else {
      local_ids = std::move(ids).value();
    }
  } else if (!local) {
    if (!whole) return err(std::move(local).error());
    unasked.push_back({"the local daemon", std::move(local).error()});
  }
  if (local_ids) {
    for (const auto& id : *local_ids) {
      KivContext matched = context;
      matched.daemon_endpoint = local.value()->endpoint_text;
      matched.run_id = id;
      matches.push_back(
          {"local", id, Client(connector, local.value()->connection, std::move(matched), deadline), "the local daemon"});
    }
  }

  auto store = kiv::profile::ProfileStore::from_env();
  if (!store) return err(from_profile(store.error()));
  auto profiles = listed_profiles(store.value());
  if (!profiles) return err(std::move(profiles).error());
  for (const auto& profile : profiles.value()) {
    std::string label = "paired profile " + kiv::base::debug_quote(profile.name);
    KivContext through = context;
    through.config_profile = profile.name;
    auto client = resolve_context_with_profiles(connector, through, store.value(), deadline);
    if (!client) {
      ContextError error = std::move(client).error();
      if (!whole) {
        error.append(unasked_for_prefix(label, run_id));
        return err(std::move(error));
      }
      unasked.push_back({label, std::move(error)});
      continue;
    }
    auto ids = runs_named(client->connection(), run_id, label, deadline);
    if (!ids) {
      if (!whole) return err(std::move(ids).error());
      unasked.push_back({label, std::move(ids).error()});
      continue;
    }
    for (const auto& id : ids.value()) {
      KivContext matched = *client->context();
      matched.run_id = id;
      matches.push_back({label, id, Client(connector, client->grpc_client(), std::move(matched), deadline), label});
    }
  }

  if (matches.empty() && !unasked.empty()) {
    std::vector<std::string> labels;
    for (const auto& skipped : unasked) labels.push_back(skipped.label);
    ContextError error = unasked.front().error;
    error.append(unasked_and_not_found(labels, run_id));
    return err(std::move(error));
  }
  if (matches.empty()) {
    std::string where = " was not found on the local daemon or any configured paired Device";
    // With no daemon running there was nowhere to look: say so.
    if (local && !local.value()) {
      where = profiles.value().empty() ? " was not found: no KIV daemon is running"
                                       : " was not found on any configured paired Device, and no local KIV daemon is "
                                         "running";
      where += " (" + no_local_daemon_reason() + ")";
    }
    return err(ContextError(Kind::RunNotFound, "Run " + kiv::base::debug_quote(run_id) + where));
  }
  if (matches.size() > 1) {
    std::vector<std::string> found;
    for (const auto& match : matches) found.push_back(match.label + " (" + match.run_id + ")");
    return err(ContextError(Kind::RunOnSeveralDaemons,
                            "Run " + kiv::base::debug_quote(run_id) + " exists on more than one daemon: " + join(found)));
  }
  std::vector<std::string> warnings;
  for (const auto& skipped : unasked)
    warnings.push_back(unasked_warning(skipped.label, run_id, skipped.error.to_string(), matches.front().where));
  Client found = std::move(matches.front().client);
  found.set_warnings(std::move(warnings));
  return found;
}

ContextResult<Client> resolve_context(const ConnectorPtr& connector, KivContext context, Deadline deadline) {
  if (auto valid = validate_context_selectors(context); !valid) return err(std::move(valid).error());

  if (context.config_profile) {
    auto store = kiv::profile::ProfileStore::from_env();
    if (!store) return err(from_profile(store.error()));
    return resolve_context_with_profiles(connector, context, store.value(), deadline);
  }

  if (context.daemon_endpoint) {
    auto endpoint = kiv::endpoint::ConnectEndpoint::from_str(*context.daemon_endpoint);
    if (!endpoint) return err(from_discovery(kiv::discovery::DiscoveryError::invalid_endpoint(*context.daemon_endpoint, endpoint.error())));
    auto connection = connector->connect(endpoint.value(), deadline);
    if (!connection) return err(connect_error(connection.error()));
    return Client(connector, std::move(connection).value(), std::move(context), deadline);
  }

  const bool names_device = context.device_id || context.device_name;
  if (context.run_id && !names_device) return resolve_run_context(connector, context, deadline);

  if (!names_device) {
    auto endpoint = kiv::discovery::resolve(std::nullopt);
    if (!endpoint) return err(from_discovery(endpoint.error()));
    if (!endpoint.value())
      return err(ContextError(Kind::NoEndpoint, "could not resolve an KIV daemon endpoint from the context or local discovery (" +
                                                    no_local_daemon_reason() + ")"));
    context.daemon_endpoint = endpoint.value()->to_string();
    auto connection = connector->connect(*endpoint.value(), deadline);
    if (!connection) return err(discovered_connect_error(connection.error(), *endpoint.value(), std::nullopt));
    return Client(connector, std::move(connection).value(), std::move(context), deadline);
  }

  // The context names a Device: find it exactly once, locally or in a profile.
  auto store = kiv::profile::ProfileStore::from_env();
  if (!store) return err(from_profile(store.error()));
  auto profiles = listed_profiles(store.value());
  if (!profiles) return err(std::move(profiles).error());
  std::vector<const kiv::profile::ConfiguredDevice*> candidates;
  for (const auto& profile : profiles.value()) {
    // By prefix, as the local Device is: case and hyphens ignored.
    if (context.device_id &&
        !kiv::resource::DeviceSelector{kiv::resource::normalize_prefix(*context.device_id), std::nullopt}.matches_wire(
            profile.device_id, profile.device_name))
      continue;
    if (context.device_name && profile.device_name != *context.device_name) continue;
    candidates.push_back(&profile);
  }

  auto local = connect_local(connector, deadline);
  if (!local) return err(std::move(local).error());
  std::vector<v1::Device> local_devices;
  std::vector<v1::Device> local_matches;
  if (local.value()) {
    auto devices = local.value()->connection->list_devices(deadline);
    if (!devices) return err(local_list_devices_error(*local.value(), std::move(devices).error()));
    local_devices = std::move(devices).value();
    local_matches = matching_devices(context, local_devices);
  }

  std::vector<std::string> candidate_ids;
  for (const auto& device : local_matches)
    if (device.has_ref()) candidate_ids.push_back(device.ref().device_id());
  for (const auto* profile : candidates) candidate_ids.push_back(profile->device_id);

  if (local_matches.empty() && candidates.empty()) {
    std::optional<std::string> local_endpoint;
    if (local.value()) local_endpoint = local.value()->endpoint_text;
    return err(ContextError(Kind::NoSelectionMatch,
                            "Device selection does not match the local daemon or a paired Device profile" +
                                unmatched_selection_detail(context, local_endpoint, local_devices, profiles.value(),
                                                           store.value())));
  }
  if (local_matches.empty() && candidates.size() == 1) {
    context.config_profile = candidates.front()->name;
    auto client = resolve_context_with_profiles(connector, context, store.value(), deadline);
    if (!client && client.error().kind() != Kind::Profile) {
      ContextError error = std::move(client).error();
      error.append(" (paired profile " + kiv::base::debug_quote(candidates.front()->name) + ")");
      return err(std::move(error));
    }
    return client;
  }
  if (local_matches.size() == 1 && candidates.empty()) {
    context.daemon_endpoint = local.value()->endpoint_text;
    return Client(connector, local.value()->connection, std::move(context), deadline);
  }
  std::string selection = context.device_id ? *context.device_id : context.device_name ? *context.device_name : std::string();
  return err(ContextError(Kind::AmbiguousSelection, "Device selection " + kiv::base::debug_quote(selection) +
                                                        " is ambiguous across local and paired profiles; candidate IDs: " +
                                                        join(candidate_ids)));
}

ContextResult<std::optional<Client>> Client::discover(const ConnectorPtr& connector, const std::optional<std::string>& endpoint,
                                                      Deadline deadline) {
  auto found = kiv::discovery::resolve(endpoint);
  if (!found) return err(from_discovery(found.error()));
  if (!found.value()) return std::optional<Client>();
  auto connection = connector->connect(*found.value(), deadline);
  if (!connection) return err(discovered_connect_error(connection.error(), *found.value(), endpoint));
  return std::optional<Client>(Client(connector, std::move(connection).value(), std::nullopt, deadline));
}

PlacementResult<Client> Client::from_context(const ConnectorPtr& connector, KivContext context, Deadline deadline) {
  auto client = resolve_context(connector, std::move(context), deadline);
  if (!client) return err(PlacementError::context(std::move(client).error()));
  return std::move(client).value();
}

ContextResult<Client> Client::from_context_with_profiles(const ConnectorPtr& connector, KivContext context,
                                                         const kiv::profile::ProfileStore& store, Deadline deadline) {
  return resolve_context_with_profiles(connector, context, store, deadline);
}

}  // namespace kiv::client
