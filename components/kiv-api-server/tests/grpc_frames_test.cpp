// The framing of rebuilt Runner calls and the reading of the Runner's status.
#include <gtest/gtest.h>

#include "kiv/api_server/grpc_frames.hpp"
#include "kiv/api_server/rest_error.hpp"

namespace {

using namespace kiv::api_server;
using Step = FrameCutter::Step;

TEST(GrpcFramesTest, MessagesAreCutOnlyWhenWhole) {
  EXPECT_EQ(*encode_grpc_frame(""), std::string(5, '\0'));
  FrameCutter cutter;
  std::string out;
  std::string two = *encode_grpc_frame("ab") + *encode_grpc_frame("");
  cutter.append(two.substr(0, 4));
  EXPECT_EQ(cutter.next(out), Step::more);
  cutter.append(two.substr(4, 2));
  EXPECT_EQ(cutter.next(out), Step::more);
  cutter.append(two.substr(6));
  ASSERT_EQ(cutter.next(out), Step::message);
  EXPECT_EQ(out, "ab");
  ASSERT_EQ(cutter.next(out), Step::message);
  EXPECT_EQ(out, "");
  EXPECT_EQ(cutter.next(out), Step::more);
  EXPECT_EQ(cutter.buffered(), 0u);

  cutter.append(std::string("\x01\0\0\0\x01x", 6));
  EXPECT_EQ(cutter.next(out), Step::compressed);
}

TEST(GrpcFramesTest, TheStatusComesFromTheHeadElseTheTrailers) {
  EXPECT_EQ(*runner_grpc_status({{"grpc-status", "5"}}, {{"grpc-status", "0"}}), 5);
  EXPECT_EQ(*runner_grpc_status({}, {{"grpc-status", "-1"}}), -1);
  EXPECT_EQ(*runner_grpc_status({}, {{"grpc-status", "+3"}}), 3);
  EXPECT_EQ(runner_grpc_status({}, {}).error(), "Runner response omitted grpc-status");
  EXPECT_EQ(runner_grpc_status({}, {{"grpc-status", "1a"}}).error(), "invalid digit found in string");
  EXPECT_EQ(runner_grpc_status({}, {{"grpc-status", "\x80"}}).error(), kHeaderNotVisibleAscii);
  EXPECT_EQ(runner_code(17), kiv::http::rpc::Code::unknown);
  EXPECT_EQ(runner_code(-1), kiv::http::rpc::Code::unknown);
  EXPECT_EQ(runner_code(16), kiv::http::rpc::Code::unauthenticated);

  EXPECT_EQ(*runner_grpc_message({}, {{"grpc-message", "a%20b%"}}), std::optional<std::string>("a b%"));
  EXPECT_EQ(*runner_grpc_message({}, {}), std::nullopt);
  EXPECT_FALSE(runner_grpc_message({{"grpc-message", "\xC3\xA9"}}, {}));
}

}  // namespace
