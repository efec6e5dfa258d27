#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "kiv/text_recognition/tessdata_dir.hpp"

namespace kiv::text_recognition {

namespace {

bool is_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string tessdata_dir() {
  const char* prefix = std::getenv("TESSDATA_PREFIX");
  if (prefix && *prefix && is_directory(prefix)) {
    std::string dir = prefix;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
  }
  return KIV_TESSDATA_DIR;
}

}  // namespace kiv::text_recognition
