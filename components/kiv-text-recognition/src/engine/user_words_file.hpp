#pragma once
// A private temporary file of words, one a line, removed when dropped.

#include <string>
#include <vector>

#include "platform_names.hpp"

namespace kiv::text_recognition {

class UserWordsFile {
 public:
  // Creates the file (mode 0600) in $TMPDIR, else /tmp.
  static Result<UserWordsFile> create(const std::vector<std::string>& words);

  UserWordsFile(UserWordsFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  UserWordsFile& operator=(UserWordsFile&& other) noexcept;
  UserWordsFile(const UserWordsFile&) = delete;
  UserWordsFile& operator=(const UserWordsFile&) = delete;
  ~UserWordsFile();

  const std::string& path() const { return path_; }

 private:
  explicit UserWordsFile(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace kiv::text_recognition
