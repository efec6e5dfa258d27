// Messages with maps filled while an allocation fails: protobuf's Map left
// half-grown ends the process when it is cleared, so whatever fails here
// must leave every message whole. Allocation number N of the step is made
// to fail, for every N the step reaches.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "kiv/api/daemon/v1/run.pb.h"
#include "kiv/api_proto/codec.hpp"
#include "kiv/api_proto/filled_aside.hpp"

namespace {
// Allocations left before one fails; negative: none fails.
thread_local long t_until_failure = -1;
thread_local long t_failures = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (t_until_failure == 0) {
    t_until_failure = -1;
    ++t_failures;
    throw std::bad_alloc();
  }
  if (t_until_failure > 0) --t_until_failure;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kiv::api_proto {
namespace {

namespace v1 = kiv::api::daemon::v1;

std::map<std::string, std::string> labels() {
  std::map<std::string, std::string> out;
  for (int i = 0; i < 16; ++i) out["label-" + std::to_string(i)] = std::string(250, static_cast<char>('a' + i));
  return out;
}

// Runs `step(arm)` for N = 0, 1, ... until a run finds no failure: from
// its call of arm() on until it disarms (t_until_failure = -1), the step's
// allocation N fails. Returns the last N.
template <typename Step>
int sweep(Step step) {
  for (long n = 0;; ++n) {
    const long failures = t_failures;
    bool failed = false;
    try {
      step([n] { t_until_failure = n; });
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    bool reached = t_failures != failures;
    t_until_failure = -1;
    if (!reached) return static_cast<int>(n);
    EXPECT_TRUE(failed) << "allocation " << n << " failed unseen";
  }
}

TEST(MemoryOut, ADecodeThatRunsOutLeavesTheMessageAsItWas) {
  v1::CreateRunRequest full;
  (void)copy_aside(full);  // protobuf sets up its descriptors once, before any failure
  fill_map(*full.mutable_labels(), labels());
  const std::string bytes = encode(full);
  int swept = sweep([&](auto arm) {
    v1::CreateRunRequest request;
    (*request.mutable_labels())["kept"] = "yes";
    arm();
    try {
      auto decoded = decode(bytes, request);
      t_until_failure = -1;
      ASSERT_TRUE(decoded);
      EXPECT_EQ(request.labels_size(), 16);
    } catch (const std::bad_alloc&) {
      EXPECT_EQ(request.labels_size(), 1);
      throw;
    }
  });  // each request is destroyed whole, whatever failed
  EXPECT_GT(swept, 16);
}

TEST(MemoryOut, LabelsAndCopiesThatRunOutLeaveTheMessagesWhole) {
  const auto source = labels();
  v1::Run run;
  (void)copy_aside(run);  // protobuf sets up its descriptors once, before any failure
  sweep([&](auto arm) {
    v1::Run built;
    (*built.mutable_labels())["kept"] = "yes";
    arm();
    try {
      fill_map(*built.mutable_labels(), source);
    } catch (const std::bad_alloc&) {
      EXPECT_EQ(built.labels_size(), 1);
      throw;
    }
    t_until_failure = -1;
    EXPECT_EQ(built.labels_size(), 16);
    run = std::move(built);
  });
  EXPECT_EQ(run.labels_size(), 16);
  sweep([&](auto arm) {
    arm();
    v1::Run copy = copy_aside(run);
    t_until_failure = -1;
    EXPECT_TRUE(equal(copy, run));
  });
}

}  // namespace
}  // namespace kiv::api_proto
