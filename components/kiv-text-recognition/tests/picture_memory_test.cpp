#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "engine/tesseract_engine.hpp"

namespace kiv::text_recognition {
namespace {

std::size_t address_space_used() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    std::size_t kilobytes = 0;
    if (key == "VmSize:" && in >> kilobytes) return kilobytes * 1024;
    in.ignore(1 << 20, '\n');
  }
  return 0;
}

// Asks for a picture of 256 MB under an address-space limit with room for
// far less; exits 0 when that throws std::bad_alloc.
[[noreturn]] void picture_short_of_memory() {
  throw_when_pictures_find_no_memory();
  const rlim_t limit = address_space_used() + (std::size_t{16} << 20);
  const rlimit tight{limit, limit};
  if (setrlimit(RLIMIT_AS, &tight) != 0) std::_Exit(4);
  try {
    Pix* pix = pixCreate(8000, 8000, 32);
    std::_Exit(pix ? 3 : 2);
  } catch (const std::bad_alloc&) {
    std::_Exit(0);
  }
}

// tesseract reads on from a picture the image library could not make (the
// process then ends on a bad address, as under ulimit -v); thrown, the
// recognition fails saying memory ran out.
TEST(PictureMemoryDeathTest, APictureWithoutRoomThrowsInsteadOfComingBackEmpty) {
  EXPECT_EXIT(picture_short_of_memory(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kiv::text_recognition
