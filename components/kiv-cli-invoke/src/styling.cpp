#include "kiv/cli_invoke/styling.hpp"

#include <cstdlib>

namespace kiv::cli_invoke {
namespace {

bool set_non_empty(const std::optional<std::string>& value) { return value && !value->empty(); }

}  // namespace

EnvLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

bool styling_allowed(const EnvLookup& env, bool output_is_terminal) {
  if (set_non_empty(env("NO_COLOR"))) return false;
  if (set_non_empty(env("CLICOLOR_FORCE"))) return true;
  std::optional<std::string> clicolor = env("CLICOLOR");
  if (clicolor && *clicolor == "0") return false;
  if (!output_is_terminal) return false;
  std::optional<std::string> term = env("TERM");
  if (term && *term != "dumb") return true;
  if (clicolor) return true;
  return env("CI").has_value();
}

std::string style_label(std::string_view label) {
  std::string out = "\x1b[90m";
  out += label;
  out += "\x1b[0m";
  return out;
}

std::string strip_escape_sequences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\x1b') {
      out += text[i++];
      continue;
    }
    ++i;
    if (i >= text.size()) break;
    if (text[i] == '[') {
      // CSI: parameter and intermediate bytes, then one final byte.
      ++i;
      while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7e)) ++i;
      if (i < text.size()) ++i;
    } else if (text[i] == ']') {
      // OSC: up to BEL or ESC backslash.
      ++i;
      while (i < text.size() && text[i] != '\a' && !(text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '\\')) ++i;
      if (i < text.size()) i += text[i] == '\a' ? 1 : 2;
    } else {
      ++i;
    }
  }
  return out;
}

}  // namespace kiv::cli_invoke
