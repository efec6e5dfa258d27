#pragma once
// Reading a whole file.

#include <filesystem>
#include <string>

#include "kiv/base/result.hpp"
#include "kiv/base/unique_fd.hpp"

namespace kiv::base {

// Why a whole file could not be read.
struct ReadFileError {
  enum class Kind { System, NotRegularFile };
  Kind kind = Kind::System;
  int system_error = 0;  // the errno value of the failing call, for Kind::System

  static ReadFileError system(int errnum) { return {Kind::System, errnum}; }
  // "it is not a regular file", or the system's text of the errno value.
  std::string to_string() const;
};

// The file opened for reading, blocking. A FIFO, socket or device in its
// place is refused at once, never waited on nor taken as the controlling
// terminal; a folder gives EISDIR.
Result<UniqueFd, ReadFileError> open_regular_file(const std::filesystem::path& path);
// The file's bytes. A FIFO, socket or device in its place is refused at
// once, never waited on; a folder gives EISDIR.
Result<std::string, ReadFileError> read_whole_file(const std::filesystem::path& path);
// The bytes left in an open file, or the errno value of the failing read.
Result<std::string, int> read_all(int fd);

}  // namespace kiv::base
