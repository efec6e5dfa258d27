// The framing of rebuilt Runner calls and the reading of the Runner's status.
#include <gtest/gtest.h>

#include "kiv/api/transport/websocket/v1/websocket.pb.h"
#include "kiv/api_proto/codec.hpp"
#include "kiv/api_server/grpc_frames.hpp"
#include "kiv/api_server/rest_error.hpp"

namespace {

using namespace kiv::api_server;
namespace ws = kiv::api::transport::websocket::v1;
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

// An Input as clients encode it is framed in place; any other message is
// left for the decoder, whatever it holds.
TEST(GrpcFramesTest, AnInputAloneBecomesItsFrameInPlace) {
  ws::ClientMessage message;
  std::string payload(300000, 'p');
  message.mutable_input()->set_payload(payload);
  std::string encoded = kiv::api_proto::encode(message);
  const char* memory = encoded.data();
  auto frame = input_frame_in_place(encoded);
  ASSERT_TRUE(frame);
  EXPECT_EQ(*frame, *encode_grpc_frame(payload));
  EXPECT_EQ(frame->data(), memory);  // the message's own memory

  ws::ClientMessage cancel;
  cancel.mutable_cancel()->set_reason(std::string(300, 'r'));
  ws::ClientMessage small;
  small.mutable_input()->set_payload(std::string(100, 's'));  // no room for the prefix
  ws::ClientMessage half_close;
  half_close.mutable_half_close();
  const std::vector<std::pair<std::string, std::string>> left = {
      {"small", kiv::api_proto::encode(small)},
      {"half close", kiv::api_proto::encode(half_close)},
      {"cancel", kiv::api_proto::encode(cancel)},
      {"input then unknown field", kiv::api_proto::encode(message) + std::string("\x28\x01", 2)},
      {"payload then unknown field",
       std::string("\x12\x85\x02\x0a\x80\x02", 6) + std::string(256, 'q') + std::string("\x28\x01", 2)},
      {"length past the end", std::string("\x12\x85\x02\x0a\x83\x02", 6) + std::string(256, 'q')},
      {"empty", ""},
  };
  for (const auto& [name, bytes] : left) {
    std::string copy = bytes;
    EXPECT_FALSE(input_frame_in_place(copy)) << name;
    EXPECT_EQ(copy, bytes) << name;
  }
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
