// Memory that cannot be had fails the bridge call that asked for it; the
// process goes on.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>

#include "kiv_bridge_core.h"

namespace {

// More than any address space holds: malloc refuses it.
constexpr std::size_t kNoRoom = std::size_t{1} << 60;

TEST(BridgeCoreMemory, AnAllocationThatCannotBeHadThrowsInsteadOfAborting) {
  const std::uint8_t byte = 7;
  EXPECT_THROW(kiv_bridge_vec_u8_from(&byte, kNoRoom), std::bad_alloc);
  const char letter = 'k';
  EXPECT_THROW(kiv_bridge_string_new(&letter, kNoRoom), std::bad_alloc);

  // The process still works, and so does the core.
  KivBridgeVecU8 vec = kiv_bridge_vec_u8_from(&byte, 1);
  ASSERT_EQ(vec.len, 1u);
  EXPECT_EQ(vec.ptr[0], 7);
  kiv_bridge_vec_u8_free(&vec);
}

}  // namespace
