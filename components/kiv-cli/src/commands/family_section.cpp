#include "kiv/cli/commands/family_section.hpp"

#include "kiv/cli_common/output.hpp"

namespace kiv::cli::commands::family {

kiv::base::Result<const kiv::network::FamilyEntries*, std::string> family_entries() {
  auto table = kiv::network::network_module();
  if (!table) return kiv::base::err(table.error().message);
  if (table.value()->family == nullptr) {
    return kiv::base::err(std::string("the network module was built without the command families"));
  }
  return table.value()->family;
}

CommandResult print_text(const std::string& text) {
  auto written = kiv::cli_common::write_output(stdout, text);
  if (!written) return kiv::base::err(std::move(written).error());
  return 0;
}

CommandResult print_json(const kiv::base::Json& value) { return print_text(kiv::base::to_json_pretty(value) + "\n"); }

std::string table_name(std::string_view name, bool lifecycle) {
  std::string out;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lifecycle && c == '_') c = '-';
    out.push_back(c);
  }
  return out;
}

}  // namespace kiv::cli::commands::family
