#include "kiv/http/library.hpp"

#include <nghttp2/nghttp2.h>

#include <string>

namespace kiv::http {

const char* http2_library() {
  static const std::string name = std::string("nghttp2/") + nghttp2_version(0)->version_str;
  return name.c_str();
}

}  // namespace kiv::http
