#include "native/ax_path.hpp"

#include <charconv>

namespace kiv::driver_macos::native {

namespace {

std::vector<std::string_view> pieces_of(std::string_view path) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('.', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) pieces.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// A decimal integer with an optional sign; none when the text is anything else.
bool read_integer(std::string_view piece, std::int64_t& value) {
  std::string_view digits = piece;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  // Read with the sign so that the most negative value stays in range.
  std::string text = (negative ? "-" : "") + std::string(digits);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && end == text.data() + text.size();
}

std::string fresh_tree_recovery(AxPathWording wording) {
  return "capture a fresh AX tree and retry " + std::string(wording.retry);
}

}  // namespace

std::variant<std::vector<std::int64_t>, AxPathResolutionFailure> axObservedPathIndices(std::string_view path,
                                                                                        AxPathWording wording) {
  auto pieces = pieces_of(path);
  if (pieces.empty() || pieces.front() != "0") {
    return AxPathResolutionFailure{
        "AX " + std::string(wording.word) + " path must begin with 0; got " + std::string(path),
        fresh_tree_recovery(wording)};
  }
  std::vector<std::int64_t> positions;
  for (std::size_t n = 1; n < pieces.size(); ++n) {
    std::int64_t value = 0;
    if (!read_integer(pieces[n], value) || value < 0) {
      return AxPathResolutionFailure{"AX " + std::string(wording.word) + " path segment " + std::string(pieces[n]) +
                                         " at offset " + std::to_string(n - 1) + " is not a non-negative integer",
                                     fresh_tree_recovery(wording)};
    }
    positions.push_back(value);
  }
  return positions;
}

std::string axShiftedTreeRecovery(AxPathWording wording) {
  return "the AX tree likely shifted since observation; capture a fresh tree and retry " +
         std::string(wording.retry);
}

}  // namespace kiv::driver_macos::native
