#include "kiv/cli/secret_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "kiv/base/quote.hpp"
#include "kiv/base/unique_fd.hpp"

namespace kiv::cli {

namespace {

// Reads up to limit + 1 bytes, so an oversized file is told from one of
// exactly `limit` bytes without reading it whole; answers the errno.
kiv::base::Result<std::string, int> read_bounded(int fd, std::size_t limit) {
  std::string content;
  char buffer[8192];
  while (content.size() <= limit) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return kiv::base::err(errno);
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

}  // namespace

kiv::base::Result<std::string, std::string> read_secret_file(std::string_view kind, const std::string& path) {
  const bool standard_input = path == "-";
  auto failure = [&](const std::string& reason) {
    return kiv::base::err("failed to read " + std::string(kind) + " file " +
                          (standard_input ? std::string("standard input") : kiv::base::lossy_utf8(path)) + ": " + reason);
  };
  kiv::base::UniqueFd opened;
  int fd = STDIN_FILENO;
  if (!standard_input) {
    opened.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!opened) return failure(kiv::base::os_error_text(errno));
    fd = opened.get();
  }
  auto content = read_bounded(fd, kMaxSecretFileBytes);
  if (!content) return failure(kiv::base::os_error_text(content.error()));
  std::string secret = std::move(content).value();
  if (secret.size() > kMaxSecretFileBytes) {
    return failure("more than " + std::to_string(kMaxSecretFileBytes) + " bytes");
  }
  // As for a command-line word, which the parser refuses when it is not UTF-8.
  if (!kiv::base::is_valid_utf8(secret)) return failure("the content is not valid UTF-8");
  if (!secret.empty() && secret.back() == '\n') {
    secret.pop_back();
    if (!secret.empty() && secret.back() == '\r') secret.pop_back();
  }
  return secret;
}

}  // namespace kiv::cli
