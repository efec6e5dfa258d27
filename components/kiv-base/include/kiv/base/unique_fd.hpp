#pragma once
// Owning file descriptor.

#include <string>
#include <string_view>
#include <utility>

#include "kiv/base/result.hpp"

namespace kiv::base {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  // Gives up ownership without closing.
  int release() { return std::exchange(fd_, -1); }
  // Closes the held descriptor (errors ignored) and takes `fd`.
  void reset(int fd = -1);
  // Closes and reports the close error ("{errno text} (os error N)").
  Status<> close();

 private:
  int fd_ = -1;
};

// "No such file or directory (os error 2)": the text of an errno value.
std::string os_error_text(int errnum);

// Writes every byte, retrying after interruptions and short writes.
Status<> write_all(int fd, std::string_view data);

}  // namespace kiv::base
