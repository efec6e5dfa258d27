#pragma once
// The MCP stdio transport: one message per line of UTF-8 text. Reading
// happens on one thread; lines are written whole under a lock, to a private
// duplicate of standard output so that nothing else reaches the client.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"
#include "kiv/base/unique_fd.hpp"

namespace kiv::cli::commands::mcp::frontend {

// Longest message line read; a longer one is skipped and reported.
inline constexpr std::size_t kMaxMessageBytes = 4 * 1024 * 1024;

class StdioTransport {
 public:
  // Messages go to a close-on-exec duplicate of descriptor 1, which then
  // points at standard error.
  static kiv::base::Result<std::unique_ptr<StdioTransport>, std::string> take_stdio();
  StdioTransport(int input_fd, kiv::base::UniqueFd output, kiv::base::UniqueFd wake_read,
                 kiv::base::UniqueFd wake_write, std::size_t max_line = kMaxMessageBytes);
  StdioTransport(const StdioTransport&) = delete;
  StdioTransport& operator=(const StdioTransport&) = delete;

  enum class Read { Line, TooLong, End };
  // The next line without its line break (and a final carriage return).
  // End: the input ended, failed, or the output was closed.
  Read next_line(std::string& line);
  // Writes the text and a line feed; false once the output is closed.
  bool write_line(std::string_view text);
  // Why a write failed (the system's text), once one has; the input then
  // reads as ended.
  std::optional<std::string> write_failure();

 private:
  bool fill();
  void wake();

  int input_fd_;
  kiv::base::UniqueFd output_;
  kiv::base::UniqueFd wake_read_;
  kiv::base::UniqueFd wake_write_;
  std::size_t max_line_;
  std::string buffer_;
  std::size_t scanned_ = 0;
  bool input_ended_ = false;
  std::mutex write_mutex_;
  std::optional<std::string> write_failure_;
};

}  // namespace kiv::cli::commands::mcp::frontend
