#include "kiv/base/secret_compare.hpp"

#include <openssl/crypto.h>

namespace kiv::base {

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace kiv::base
