// `kiv devices pair` and the trust commands: the checks that need no daemon
// and the printing here, the daemon steps in the network module.
#include "kiv/cli/commands/device_pairing.hpp"

#include "kiv/base/diagnostics.hpp"
#include "kiv/base/parse_int.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/cli/commands/devices.hpp"
#include "kiv/cli/commands/family_section.hpp"
#include "kiv/cli/commands/selection.hpp"
#include "kiv/cli/secret_file.hpp"
#include "kiv/cli_common/output.hpp"

namespace kiv::cli::commands::devices {

namespace {

using kiv::base::err;
constexpr const char* kTarget = "kiv_cli::commands::devices";

kiv::base::Result<const kiv::network::FamilyEntries*, std::string> section() { return family::family_entries(); }

CommandResult done(kiv::base::Status<std::string> status) {
  if (!status) return err(std::move(status).error());
  return 0;
}

CommandResult connect(const kiv::base::cli::Matches& args, const std::optional<std::string>& endpoint) {
  if (!endpoint) return err(std::string("pair connect requires --endpoint http://HOST:PORT"));
  std::string token;
  if (auto path = args.value("token_file")) {
    auto read = kiv::cli::read_secret_file("token", *path);
    if (!read) return err(std::move(read).error());
    token = std::move(read).value();
  } else {
    auto given = args.required_value("token");
    if (!given) return err(std::move(given).error());
    token = std::move(given).value();
  }
  auto label = args.required_value("label");
  if (!label) return err(std::move(label).error());
  KIV_DIAG(kiv::base::diag::Level::Info, kTarget,
           "calling bootstrap RPC endpoint=" + kiv::base::debug_quote(*endpoint) +
               " service=\"kiv.api.daemon.v1.PairingService\" method=\"PairDevice\"");
  auto entries = section();
  if (!entries) return err(std::move(entries).error());
  auto enrolled =
      entries.value()->pair_connect(*endpoint, token, label.value(), args.value("device_id"), args.value("profile"));
  if (!enrolled) return err(std::move(enrolled).error());
  if (args.flag("json")) return family::print_json(enrollment_json(enrolled.value()));
  return family::print_text(enrollment_text(enrolled.value()));
}

CommandResult pair(const kiv::base::cli::Matches& matches, const RootSelection& root) {
  const std::string* sub = matches.subcommand_name();
  const kiv::base::cli::Matches* args = matches.subcommand_matches();
  if (sub == nullptr || args == nullptr) return err(std::string("missing pair subcommand"));
  // --endpoint is global: given before or after the subcommand.
  std::optional<std::string> endpoint = args->value("endpoint");
  if (!endpoint) endpoint = matches.value("endpoint");
  if (*sub == "connect") return connect(*args, endpoint);

  const auto selection = selection::flags_of(root);
  if (*sub == "create-token") {
    std::optional<std::uint64_t> ttl;
    if (auto text = args->value("ttl")) {
      auto parsed = kiv::base::parse_u64(*text);
      if (!parsed) return err(std::move(parsed).error());
      ttl = parsed.value();
    }
    auto entries = section();
    if (!entries) return err(std::move(entries).error());
    auto token = entries.value()->pair_create_token(selection, endpoint, ttl);
    if (!token) return err(std::move(token).error());
    return family::print_text(kiv::cli_common::terminal_safe(token.value()) + "\n");
  }
  auto pair_id = args->required_value("pair_id");
  if (!pair_id) return err(std::move(pair_id).error());
  auto entries = section();
  if (!entries) return err(std::move(entries).error());
  return done(entries.value()->pair_set_enabled(selection, endpoint, pair_id.value(), *sub == "enable"));
}

}  // namespace

bool is_pairing_command(const std::string& name) {
  return name == "pair" || name == "unpair" || name == "enable" || name == "disable";
}

std::string enrollment_text(const kiv::network::EnrollmentRecord& enrollment) {
  // The name and the ID are the paired daemon's words.
  using kiv::cli_common::terminal_safe;
  const std::string& shown = enrollment.device_name.empty() ? enrollment.profile : enrollment.device_name;
  return "Connected to " + terminal_safe(shown) + " (" + terminal_safe(short_device_id(enrollment.device_id)) +
         ")\nProfile: " + terminal_safe(enrollment.profile) + "\nCredentials saved in " +
         terminal_safe(enrollment.credentials_file) + "\n";
}

kiv::base::Json enrollment_json(const kiv::network::EnrollmentRecord& enrollment) {
  kiv::base::Json out = kiv::base::Json::object();
  out["credentials_file"] = kiv::base::lossy_utf8(enrollment.credentials_file);
  out["device_id"] = enrollment.device_id;
  out["device_name"] = enrollment.device_name;
  out["endpoint"] = enrollment.endpoint;
  out["profile"] = enrollment.profile;
  return out;
}

CommandResult pairing_command(const std::string& name, const kiv::base::cli::Matches& matches,
                              const RootSelection& root) {
  if (name == "pair") return pair(matches, root);
  auto device = matches.required_value("device");
  if (!device) return err(std::move(device).error());
  const auto action = name == "unpair"   ? kiv::network::TrustAction::unpair
                      : name == "enable" ? kiv::network::TrustAction::enable
                                         : kiv::network::TrustAction::disable;
  auto entries = section();
  if (!entries) return err(std::move(entries).error());
  return done(entries.value()->trust(selection::flags_of(root), action, device.value()));
}

}  // namespace kiv::cli::commands::devices
