#include "kiv/cli/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <future>
#include <thread>

namespace {

TEST(Runtime, WorkersStartOnFirstUseAndRunPostedWork) {
  auto runtime = kiv::cli::Runtime::build();
  ASSERT_TRUE(runtime.ok()) << runtime.error();
  EXPECT_EQ((*runtime)->worker_count(), 0u);

  std::promise<std::thread::id> ran_on;
  boost::asio::post((*runtime)->io(), [&] { ran_on.set_value(std::this_thread::get_id()); });
  auto future = ran_on.get_future();
  EXPECT_NE(future.get(), std::this_thread::get_id());
  unsigned cores = std::thread::hardware_concurrency();
  EXPECT_EQ((*runtime)->worker_count(), cores == 0 ? 1u : cores);
}

}  // namespace
