#include <cstdint>
#include <cstdio>
#include <string>

#include "kiv/base/quote.hpp"
#include "kiv/base/utf8.hpp"

namespace kiv::base {
namespace {

// Characters that the debug form writes as \u{..}: controls, format
// characters, separators other than the space, private use and
// non-characters. Unassigned code points are kept as they are.
bool is_unprintable(std::uint32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0xA0)) return true;
  if (cp == 0xAD || cp == 0x61C || cp == 0x6DD || cp == 0x70F || cp == 0x8E2) return true;
  if (cp == 0x1680 || cp == 0x180E || (cp >= 0x2000 && cp <= 0x200A)) return true;
  if (cp == 0x202F || cp == 0x205F || cp == 0x3000) return true;
  if ((cp >= 0x600 && cp <= 0x605) || (cp >= 0x890 && cp <= 0x891)) return true;
  if (cp >= 0x200B && cp <= 0x200F) return true;
  if (cp >= 0x2028 && cp <= 0x202E) return true;
  if (cp >= 0x2060 && cp <= 0x206F) return true;
  if (cp == 0xFEFF || (cp >= 0xFFF0 && cp <= 0xFFFB)) return true;
  if (cp >= 0xE000 && cp <= 0xF8FF) return true;  // private use
  if ((cp & 0xFFFE) == 0xFFFE || (cp >= 0xFDD0 && cp <= 0xFDEF)) return true;
  if (cp >= 0xE0000 && cp <= 0xE0FFF) return true;  // tags and variation selectors supplement
  if (cp >= 0xF0000) return true;                      // supplementary private use
  return false;
}

// Combining marks, escaped so they cannot attach to the quote before them.
bool is_combining_mark(std::uint32_t cp) {
  return (cp >= 0x300 && cp <= 0x36F) || (cp >= 0x483 && cp <= 0x489) || (cp >= 0x1AB0 && cp <= 0x1AFF) ||
         (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x20D0 && cp <= 0x20FF) ||
         (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xFE20 && cp <= 0xFE2F);
}

void append_unicode_escape(std::string& out, std::uint32_t cp) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
  out += buffer;
}

std::string quote(std::string_view bytes, bool escape_single_quote) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < bytes.size()) {
    Utf8Step step = decode_utf8_step(bytes.substr(i));
    if (!step.valid) {
      for (std::size_t k = 0; k < step.length; ++k) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned char>(bytes[i + k]));
        out += buffer;
      }
      i += step.length;
      continue;
    }
    std::uint32_t cp = step.code_point;
    switch (cp) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\'':
        out += escape_single_quote ? "\\'" : "'";
        break;
      default:
        if (is_unprintable(cp) || is_combining_mark(cp)) append_unicode_escape(out, cp);
        else out.append(bytes.substr(i, step.length));
    }
    i += step.length;
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::string debug_quote(std::string_view bytes) { return quote(bytes, false); }

std::string debug_quote_os(std::string_view bytes) { return quote(bytes, true); }

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    Utf8Step step = decode_utf8_step(bytes.substr(i));
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    Utf8Step step = decode_utf8_step(bytes.substr(i));
    if (step.valid) out.append(bytes.substr(i, step.length));
    else out += "\xEF\xBF\xBD";
    i += step.length;
  }
  return out;
}

}  // namespace kiv::base
