#include "random_id.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "kiv/base/unique_fd.hpp"

namespace kiv::daemon {

kiv::base::Result<std::string, std::string> random_hex_id(std::size_t bytes) {
  std::vector<unsigned char> random(bytes);
  for (std::size_t done = 0; done < bytes;) {
    std::size_t chunk = std::min<std::size_t>(256, bytes - done);
    if (::getentropy(random.data() + done, chunk) != 0)
      return kiv::base::err("failed to generate resource ID: " + kiv::base::os_error_text(errno));
    done += chunk;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes * 2);
  for (unsigned char byte : random) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

}  // namespace kiv::daemon
