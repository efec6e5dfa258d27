#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <optional>

#include "native/bounded_wait.hpp"

namespace kiv::driver_macos::native {
namespace {

using std::chrono::milliseconds;

TEST(NativeWaitBounded, AnswersWhatTheWorkReturns) {
  EXPECT_EQ(nativeWaitBounded<int>(milliseconds(60000), [] { return 7; }), std::optional<int>(7));
}

// Work that runs out of memory on its thread (a capture under ulimit -v)
// fails the caller's call, where the command turns it into its failure,
// instead of ending the process from the work's thread.
TEST(NativeWaitBounded, WhatTheWorkThrowsIsThrownToTheCaller) {
  EXPECT_THROW(nativeWaitBounded<int>(milliseconds(60000), []() -> int { throw std::bad_alloc(); }), std::bad_alloc);
}

}  // namespace
}  // namespace kiv::driver_macos::native
