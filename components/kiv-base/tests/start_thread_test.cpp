// Threads under an address-space limit (ulimit -v): one that finds no room
// for its stack is an error, never an exception; room made ahead is what
// the next threads take. Each case runs in a child process whose limit
// leaves 1 MiB beyond what it maps.
#include "kiv/base/start_thread.hpp"

#include <gtest/gtest.h>

#include <latch>

#include "thread_room.hpp"

namespace {

using kiv::base::kNoThreadText;
using kiv::testing::in_child;
using kiv::testing::limit_room;

TEST(StartThread, WithoutRoomForItsStackAThreadIsAnError) {
  EXPECT_EQ(in_child([] {
              if (!limit_room(1 << 20)) return 1;
              auto started = kiv::base::start_thread([] {});
              if (started || started.error() != kNoThreadText) return 2;
              auto detached = kiv::base::start_detached([] {});
              if (detached || detached.error() != kNoThreadText) return 3;
              auto room = kiv::base::make_room_for_threads(2);
              if (room || room.error() != kNoThreadText) return 4;
              if (!limit_room(RLIM_INFINITY)) return 5;
              auto later = kiv::base::start_thread([] {});
              if (!later) return 6;
              later->join();
              return 0;
            }),
            0);
}

TEST(StartThread, RoomMadeAheadIsTakenByTheNextThreads) {
  for (bool made : {true, false}) {
    SCOPED_TRACE(made ? "room made" : "no room made");
    EXPECT_EQ(in_child([made] {
                if (made && !kiv::base::make_room_for_threads(2)) return 1;
                if (!limit_room(1 << 20)) return 2;
                // Both at once: each needs a stack of its own.
                std::latch both(1);
                auto first = kiv::base::start_thread([&both] { both.wait(); });
                auto second = kiv::base::start_thread([&both] { both.wait(); });
                both.count_down();
                if (first) first->join();
                if (second) second->join();
                return first && second ? 0 : 3;
              }),
              made ? 0 : 3);
  }
}

}  // namespace
