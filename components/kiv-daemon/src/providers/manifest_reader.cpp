// The manifest format, read with positioned, serde-style messages.

#include <array>

#include "kiv/base/located_json.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/base/read_file.hpp"
#include "kiv/base/serde_messages.hpp"
#include "kiv/daemon/providers.hpp"
#include "providers/manifest_trust.hpp"

namespace kiv::daemon {

namespace {

using kiv::base::err;
using kiv::base::Member;
using kiv::base::Node;
using kiv::base::Read;
using kiv::base::ReadError;

Read<std::string> read_text(const Node& node, std::string_view expected) {
  if (node.kind != Node::Kind::String) return err(kiv::base::invalid_type(node, expected));
  return node.scalar.get<std::string>();
}

ReadError duplicate(const Member& member) { return ReadError{kiv::base::serde::duplicate_field(member.key), member.key_end}; }

// The members of an object the record knows, each at most once, in input
// order; unknown members are skipped.
template <std::size_t N>
Read<std::array<const Node*, N>> known_members(const Node& object, const std::vector<std::string_view>& fields,
                                                std::string_view expected) {
  if (object.kind != Node::Kind::Object) return err(kiv::base::invalid_type(object, expected));
  std::array<const Node*, N> found{};
  for (const auto& member : object.members) {
    auto index = kiv::base::field_index(member, fields);
    if (!index) continue;
    if (found[*index]) return err(duplicate(member));
    found[*index] = &member.value;
  }
  return found;
}

Read<std::vector<std::string>> read_arguments(const Node& node) {
  if (node.kind != Node::Kind::Array) return err(kiv::base::invalid_type(node, "a sequence"));
  std::vector<std::string> arguments;
  for (const auto& item : node.items) {
    auto text = read_text(item, "a string");
    if (!text) return err(std::move(text).error());
    arguments.push_back(std::move(text).value());
  }
  return arguments;
}

Read<std::map<std::string, std::string>> read_environment(const Node& node) {
  if (node.kind != Node::Kind::Object) return err(kiv::base::invalid_type(node, "a map"));
  std::map<std::string, std::string> environment;
  for (const auto& member : node.members) {
    auto text = read_text(member.value, "a string");
    if (!text) return err(std::move(text).error());
    environment.insert_or_assign(member.key, std::move(text).value());  // the value given last wins
  }
  return environment;
}

Read<RunnerRuntime> read_executable(const Node& node) {
  auto found = known_members<4>(node, {"executable", "arguments", "working_directory", "environment"},
                                "struct ExecutableRunnerRuntime");
  if (!found) return err(std::move(found).error());
  auto [executable, arguments, working_directory, environment] = found.value();
  ExecutableRunnerRuntime runtime;
  if (!executable) return err(kiv::base::missing_field(node, "executable"));
  auto path = read_text(*executable, "path string");
  if (!path) return err(std::move(path).error());
  runtime.executable = std::move(path).value();
  if (arguments) {
    auto list = read_arguments(*arguments);
    if (!list) return err(std::move(list).error());
    runtime.arguments = std::move(list).value();
  }
  if (working_directory && working_directory->kind != Node::Kind::Null) {
    auto folder = read_text(*working_directory, "path string");
    if (!folder) return err(std::move(folder).error());
    runtime.working_directory = std::move(folder).value();
  }
  if (environment) {
    auto variables = read_environment(*environment);
    if (!variables) return err(std::move(variables).error());
    runtime.environment = std::move(variables).value();
  }
  return RunnerRuntime(std::move(runtime));
}

Read<RunnerRuntime> read_remote(const Node& node) {
  auto found = known_members<1>(node, {"endpoint"}, "struct RemoteGrpcRunnerRuntime");
  if (!found) return err(std::move(found).error());
  if (!found.value()[0]) return err(kiv::base::missing_field(node, "endpoint"));
  auto endpoint = read_text(*found.value()[0], "a string");
  if (!endpoint) return err(std::move(endpoint).error());
  return RunnerRuntime(RemoteGrpcRunnerRuntime{std::move(endpoint).value()});
}

Read<RunnerRuntime> read_runtime(const Node& node) {
  auto found = known_members<2>(node, {"type", "config"}, "adjacently tagged enum RunnerRuntime");
  if (!found) return err(std::move(found).error());
  auto [type, config] = found.value();
  if (!type) return err(kiv::base::missing_field(node, "type"));
  auto tag = read_text(*type, "variant identifier");
  if (!tag) return err(std::move(tag).error());
  bool executable = tag.value() == "executable";
  if (!executable && tag.value() != "remote-grpc")
    return err(ReadError{"unknown variant `" + tag.value() + "`, expected `executable` or `remote-grpc`",
                         kiv::base::error_index(*type)});
  if (!config) return err(kiv::base::missing_field(node, "config"));
  return executable ? read_executable(*config) : read_remote(*config);
}

Read<RunnerProviderConfig> read_config(const Node& node) {
  auto found = known_members<2>(node, {"runner_class", "runtime"}, "struct RunnerProviderConfig");
  if (!found) return err(std::move(found).error());
  auto [runner_class, runtime] = found.value();
  if (!runner_class) return err(kiv::base::missing_field(node, "runner_class"));
  auto id = read_text(*runner_class, "a string");
  if (!id) return err(std::move(id).error());
  if (!runtime) return err(kiv::base::missing_field(node, "runtime"));
  auto read = read_runtime(*runtime);
  if (!read) return err(std::move(read).error());
  return RunnerProviderConfig{std::move(id).value(), std::move(read).value()};
}

std::string display(const std::filesystem::path& path) { return kiv::base::lossy_utf8(path.native()); }

}  // namespace

kiv::base::Result<RunnerProviderConfig, RunnerProviderConfigError> RunnerProviderConfig::parse_json(
    std::string_view text, const std::filesystem::path& path) {
  auto invalid = [&](const kiv::base::JsonError& error) {
    return RunnerProviderConfigError(RunnerProviderConfigError::Kind::InvalidJson,
                                     "invalid Runner provider JSON " + display(path) + ": " + error.to_string());
  };
  auto node = kiv::base::read_located_keeping_repeated_keys(text);
  if (!node) return err(invalid(node.error()));
  auto config = read_config(node.value());
  if (!config) return err(invalid(kiv::base::to_json_error(text, config.error())));
  return std::move(config).value();
}

kiv::base::Result<RunnerProviderConfig, RunnerProviderConfigError> RunnerProviderConfig::load_json(
    const std::filesystem::path& path) {
  auto read_failed = [&](const kiv::base::ReadFileError& error) {
    return RunnerProviderConfigError(RunnerProviderConfigError::Kind::ReadFailed,
                                     "failed to read Runner provider config " + display(path) + ": " + error.to_string());
  };
  // A FIFO or device in its place is refused rather than waited on or taken.
  auto fd = kiv::base::open_regular_file(path);
  if (!fd) return err(read_failed(fd.error()));
  if (auto trusted = trusted_manifest(fd->get(), path); !trusted) return err(std::move(trusted).error());
  auto text = kiv::base::read_all(fd->get());
  if (!text) return err(read_failed(kiv::base::ReadFileError::system(text.error())));
  auto config = parse_json(text.value(), path);
  if (!config) return config;
  config->resolve_manifest_relative_executable(path);
  if (auto trusted = trusted_executable(config.value(), path); !trusted) return err(std::move(trusted).error());
  return config;
}

}  // namespace kiv::daemon
