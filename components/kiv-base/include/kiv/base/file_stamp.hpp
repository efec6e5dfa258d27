#pragma once
// What tells one state of an open file from another: its identity, size and
// change times. Bytes read between two equal stamps are the file's bytes.

#include <cstdint>
#include <optional>

namespace kiv::base {

struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of `fd`, or none when it cannot be read.
std::optional<FileStamp> file_stamp(int fd);

}  // namespace kiv::base
