#include "providers/interpreter_line.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kiv::daemon {

namespace {

// What the kernel reads of a file to find its format, padded with NULs.
constexpr std::size_t kHeadBytes = 256;

bool blank(char c) { return c == ' ' || c == '\t'; }

// The first character in [first, last] that is not a blank, or nullptr.
const char* next_non_blank(const char* first, const char* last) {
  for (; first <= last; ++first)
    if (!blank(*first)) return first;
  return nullptr;
}

// The first blank or NUL in [first, last], or nullptr.
const char* next_terminator(const char* first, const char* last) {
  for (; first <= last; ++first)
    if (blank(*first) || *first == '\0') return first;
  return nullptr;
}

}  // namespace

kiv::base::Result<std::optional<InterpreterLine>, std::string> read_interpreter_line(int fd) {
  char head[kHeadBytes] = {};
  std::size_t got = 0;
  while (got < sizeof head) {
    ssize_t read = ::pread(fd, head + got, sizeof head - got, static_cast<off_t>(got));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return kiv::base::err("cannot be read: " + kiv::base::os_error_text(errno));
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  if (head[0] != '#' || head[1] != '!') return std::optional<InterpreterLine>();

  // The kernel's own reading: a line cut off by the buffer is used as far
  // as it goes, unless the interpreter's name itself is cut off.
  const char* const last = head + kHeadBytes - 1;
  const char* end = static_cast<const char*>(std::memchr(head, '\n', kHeadBytes));
  if (end == nullptr) {
    end = next_non_blank(head + 2, last);
    if (end == nullptr) return kiv::base::err(std::string("names no interpreter in its #! line"));
    if (next_terminator(end, last) == nullptr)
      return kiv::base::err("has a #! line whose interpreter is cut off at " + std::to_string(kHeadBytes) + " bytes");
    end = last;
  }
  while (blank(end[-1])) --end;
  const char* name = next_non_blank(head + 2, end);
  if (name == nullptr || name == end || *name == '\0')
    return kiv::base::err(std::string("names no interpreter in its #! line"));

  const char* separator = next_terminator(name, end);
  const char* name_end = separator != nullptr && separator < end ? separator : end;
  InterpreterLine line{std::string(name, static_cast<std::size_t>(name_end - name)), std::nullopt};
  if (separator != nullptr && *separator != '\0') {
    if (const char* argument = next_non_blank(separator, end); argument != nullptr && argument < end)
      line.argument = std::string(argument, ::strnlen(argument, static_cast<std::size_t>(end - argument)));
  }
  return std::optional<InterpreterLine>(std::move(line));
}

}  // namespace kiv::daemon
