#include <gtest/gtest.h>

#include "kiv/http/reflection.hpp"
#include "kiv/http/rpc.hpp"

#include <google/protobuf/descriptor.pb.h>

namespace {

using namespace kiv::http;

TEST(GrpcMessage, PercentEncodesEverythingOutsidePrintableAsciiAndThePercentSign) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Missing request message.", "Missing request message."},
      {"player \xC3\xA9 at 100%", "player %C3%A9 at 100%25"},
      {"tab\there\nnew", "tab%09here%0Anew"},
      {"~ and \x7F", "~ and %7F"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(rpc::percent_encode(c.in), c.out) << c.in;
}

TEST(GrpcDetails, Base64IsUnpaddedAndReadBackPaddedOrNot) {
  EXPECT_EQ(rpc::base64_unpadded(std::string("\x10\x00", 2)), "EAA");
  EXPECT_EQ(rpc::base64_unpadded("abc"), "YWJj");
  EXPECT_EQ(rpc::base64_unpadded("ab"), "YWI");
  EXPECT_EQ(rpc::base64_decode("EAA"), std::string("\x10\x00", 2));
  EXPECT_EQ(rpc::base64_decode("EAA="), std::string("\x10\x00", 2));
  EXPECT_EQ(rpc::base64_decode("YWI"), "ab");
  EXPECT_EQ(rpc::base64_decode("Y"), std::nullopt);
  EXPECT_EQ(rpc::base64_decode("YW!"), std::nullopt);
  rpc::Metadata metadata(Headers{{"x-trace-bin", "EAA"}});
  EXPECT_EQ(metadata.get_bin("X-Trace-Bin"), std::string("\x10\x00", 2));
}

TEST(GrpcLimits, EncodedLengthTexts) {
  auto over = rpc::check_encoded_length(17, 16);
  ASSERT_TRUE(over);
  EXPECT_EQ(over->code, rpc::Code::out_of_range);
  EXPECT_EQ(over->message, "Error, encoded message length too large: found 17 bytes, the limit is: 16 bytes");
  EXPECT_FALSE(rpc::check_encoded_length(16, 16));
  EXPECT_FALSE(rpc::check_encoded_length(0xFFFFFFFFull, rpc::kNoEncodingLimit));
  auto huge = rpc::check_encoded_length(0x100000000ull, rpc::kNoEncodingLimit);
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->code, rpc::Code::resource_exhausted);
  EXPECT_EQ(huge->message, "Cannot return body with more than 4GB of data but got 4294967296 bytes");
  EXPECT_EQ(rpc::frame_prefix(0x01020304), std::string("\x00\x01\x02\x03\x04", 5));
}

std::string set_of(std::initializer_list<google::protobuf::FileDescriptorProto> files) {
  google::protobuf::FileDescriptorSet set;
  for (const auto& file : files) *set.add_file() = file;
  return set.SerializeAsString();
}

google::protobuf::FileDescriptorProto file(const std::string& name, const std::string& package) {
  google::protobuf::FileDescriptorProto proto;
  proto.set_name(name);
  proto.set_package(package);
  proto.set_syntax("proto3");
  return proto;
}

TEST(ReflectionIndex, BuildFailuresHaveTheirTexts) {
  auto corrupt = reflection::service("\x0a\xff\xff");
  ASSERT_FALSE(corrupt.ok());
  EXPECT_TRUE(corrupt.error().message.starts_with("failed to decode Runner descriptor set: ")) << corrupt.error().message;

  auto nameless = file("a.proto", "a");
  nameless.add_message_type();
  auto missing = reflection::service(set_of({nameless}));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "invalid Runner descriptor: missing message name");

  auto importer = file("b.proto", "b");
  importer.add_dependency("missing.proto");
  auto incomplete = reflection::service(set_of({importer}));
  ASSERT_FALSE(incomplete.ok());
  EXPECT_TRUE(incomplete.error().message.starts_with("failed to decode Runner descriptor set: "));
}

TEST(ReflectionIndex, ServicesAreSortedWithoutDuplicatesAndIncludeReflectionItself) {
  auto first = file("z.proto", "z");
  first.add_service()->set_name("Zed");
  auto second = file("a.proto", "a");
  second.add_service()->set_name("Alpha");
  // The same file name twice: the first record is kept, its service listed once.
  auto again = file("z.proto", "z");
  again.add_service()->set_name("Zed");
  auto server = reflection::service(set_of({first, second}) + set_of({again}));
  ASSERT_TRUE(server.ok()) << server.error().message;
  EXPECT_EQ((*server)->services(),
            (std::vector<std::string>{"a.Alpha", "grpc.reflection.v1.ServerReflection", "z.Zed"}));
}

}  // namespace
