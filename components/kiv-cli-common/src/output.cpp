#include "kiv/cli_common/output.hpp"

#include <cerrno>
#include <cstdint>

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

std::string terminal_safe(std::string_view text) {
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
      out += "\\n";
    } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u{";
      if (cp >= 0x10) out += kHex[cp >> 4];
      out += kHex[cp & 0xF];
      out += '}';
    } else {
      out.append(text.substr(i, step.length));
    }
    i += step.length;
  }
  return out;
}

}  // namespace kiv::cli_common
