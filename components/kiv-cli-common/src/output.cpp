#include "kiv/cli_common/output.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "kiv/base/quote.hpp"
#include "kiv/base/unique_fd.hpp"
#include "kiv/base/utf8.hpp"

namespace kiv::cli_common {

kiv::base::Status<std::string> write_output(std::FILE* stream, std::string_view text) {
  errno = 0;
  std::size_t written = text.empty() ? 0 : std::fwrite(text.data(), 1, text.size(), stream);
  if (written == text.size() && std::fflush(stream) == 0) return kiv::base::Ok{};
  int error = errno;
  std::clearerr(stream);
  return kiv::base::err(error != 0 ? kiv::base::os_error_text(error) : std::string("short write"));
}

kiv::base::Status<std::string> write_help(std::string_view text, std::string_view what) {
  auto written = write_output(stdout, text);
  if (!written) return kiv::base::err("failed to write " + std::string(what) + ": " + written.error());
  return kiv::base::Ok{};
}

namespace {

// Marks, embeddings, overrides and isolates: they reorder what follows them
// on the terminal (a title can show another name or hide an extension).
bool is_bidirectional_control(std::uint32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

std::string visible(std::string_view text, bool keep_line_breaks) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    kiv::base::Utf8Step step = kiv::base::decode_utf8_step(text.substr(i));
    if (!step.valid) {
      out += "\xEF\xBF\xBD";
      i += step.length;
      continue;
    }
    std::uint32_t cp = step.code_point;
    if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\n') {
      out += keep_line_breaks ? "\n" : "\\n";
    } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || is_bidirectional_control(cp)) {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(cp));
      out += escape;
    } else {
      out.append(text.substr(i, step.length));
    }
    i += step.length;
  }
  return out;
}

}  // namespace

std::string terminal_safe(std::string_view text) { return visible(text, false); }

std::string terminal_safe_lines(std::string_view text) { return visible(text, true); }

}  // namespace kiv::cli_common
