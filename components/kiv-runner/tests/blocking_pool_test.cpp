// The Runner's blocking pool under an address-space limit: a job whose
// thread cannot be started is answered with the reason, never thrown out
// into the event loop, and a later job starts the thread once there is room.
#include "blocking_pool.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kiv/base/start_thread.hpp"
#include "thread_room.hpp"

namespace kiv::runner {
namespace {

TEST(BlockingPool, AJobWhoseThreadCannotStartIsAnsweredWithTheReason) {
  EXPECT_EQ(kiv::testing::in_child([] {
              boost::asio::io_context io;
              BlockingPool pool(io);
              std::optional<kiv::base::Result<int, std::string>> refused, ran;
              if (!kiv::testing::limit_room(1 << 20)) return 1;
              pool.run<int>([] { return 1; }, [&](kiv::base::Result<int, std::string> done) { refused = done; });
              io.run();
              if (!refused || refused->ok() || refused->error() != kiv::base::kNoThreadText) return 2;
              if (!kiv::testing::limit_room(RLIM_INFINITY)) return 3;
              io.restart();
              pool.run<int>([] { return 7; }, [&](kiv::base::Result<int, std::string> done) { ran = done; });
              io.run();
              if (!ran || !ran->ok() || ran->value() != 7) return 4;
              pool.stop();
              return 0;
            }),
            0);
}

}  // namespace
}  // namespace kiv::runner
