#include "engine/user_words_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "kiv/base/unique_fd.hpp"

namespace kiv::text_recognition {

namespace {

// A word may not break the one-word-a-line layout.
std::string one_line(const std::string& word) {
  std::string line = word;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return line;
}

}  // namespace

Result<UserWordsFile> UserWordsFile::create(const std::vector<std::string>& words) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string path = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/kiv-ocr-words-XXXXXX";
  kiv::base::UniqueFd fd(mkostemp(path.data(), O_CLOEXEC));
  if (!fd) {
    return fail(ErrorKind::failed, "could not create a custom word file for text recognition: " +
                                       kiv::base::os_error_text(errno));
  }
  UserWordsFile file(path);
  std::string content;
  for (const auto& word : words) content += one_line(word) + "\n";
  auto written = kiv::base::write_all(fd.get(), content);
  if (!written) {
    return fail(ErrorKind::failed, "could not write the custom word file for text recognition: " + written.error());
  }
  return file;
}

UserWordsFile& UserWordsFile::operator=(UserWordsFile&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

UserWordsFile::~UserWordsFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace kiv::text_recognition
