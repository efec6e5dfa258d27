// kiv-api-proto-probe: drives the schema's codec, descriptor set and JSON
// form from the shell. Reads standard input and writes standard output as
// bytes.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/message.h>

#include "commands.hpp"
#include "kiv/api_proto/codec.hpp"
#include "kiv/api_proto/descriptor_set.hpp"
#include "kiv/api_proto/messages.hpp"
#include "kiv/base/cli.hpp"

namespace probe {

std::string read_stdin() {
  std::string data;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

int write_stdout(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(1, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int fail(const std::string& text) {
  std::string line = text + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(2, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return 1;
}

}  // namespace probe

namespace {

using kiv::base::cli::Arg;
using kiv::base::cli::Command;

Command subcommand(std::string name, std::string about) {
  Command c(std::move(name));
  c.about = std::move(about);
  return c;
}

Command command_line() {
  Command root("kiv-api-proto-probe");
  root.about = "Runs the API schema's codec, descriptor set and JSON form on standard input";
  root.subcommand_required = true;
  root.subcommand(subcommand("descriptor-set", "Write the stored descriptor set"));
  root.subcommand(subcommand("cut", "Write the descriptor set cut for the named services")
                      .arg(Arg::positional("names", "NAME").take_rest().about("Full service names")));
  root.subcommand(subcommand("recode", "Decode a message from standard input and write it encoded again")
                      .arg(Arg::positional("message", "MESSAGE").make_required().about("Full message name")));
  root.subcommand(subcommand("json-write", "Decode a message from standard input and write its JSON form")
                      .arg(Arg::positional("message", "MESSAGE").make_required().about("Full message name")));
  root.subcommand(subcommand("json-read", "Read a request's JSON body (or query string) and write its bytes")
                      .arg(Arg::positional("message", "MESSAGE").make_required().about("Full message name"))
                      .arg(Arg::flag("query", "query").about("Read a URL query string instead of a body")));
  return root;
}

int usage_error(const std::string& text) {
  probe::fail(text);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv, argv + argc);
  Command root = command_line();
  auto parsed = kiv::base::cli::parse(root, words);
  if (!parsed) {
    const auto& outcome = parsed.error();
    if (outcome.kind == kiv::base::cli::OutcomeKind::Help || outcome.kind == kiv::base::cli::OutcomeKind::Version) {
      return probe::write_stdout(outcome.text);
    }
    return usage_error(outcome.text);
  }
  const auto& matches = parsed.value();
  const std::string& name = *matches.subcommand_name();
  const auto& sub = *matches.subcommand_matches();

  if (name == "descriptor-set") return probe::write_stdout(kiv::api_proto::stored_descriptor_set());
  if (name == "cut") {
    auto cut = kiv::api_proto::descriptor_set_for_services(sub.values("names"));
    if (!cut) return probe::fail(cut.error());
    return probe::write_stdout(cut.value());
  }

  std::string message_name = sub.value("message").value_or("");
  const google::protobuf::Message* prototype = kiv::api_proto::prototype_for(message_name);
  if (prototype == nullptr) return usage_error("error: unknown message: " + message_name);
  std::unique_ptr<google::protobuf::Message> message(prototype->New());
  std::string input = probe::read_stdin();

  if (name == "recode") {
    if (auto status = kiv::api_proto::decode(input, *message); !status) return probe::fail(status.error().message);
    return probe::write_stdout(kiv::api_proto::encode(*message));
  }
  if (name == "json-write") return probe::json_write(input, *message);
  return probe::json_read(input, *message, sub.flag("query"));
}
