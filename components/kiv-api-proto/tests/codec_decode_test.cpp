// The strict decoder: its failure texts, presence, unknown fields, nesting.
#include <gtest/gtest.h>

#include "kiv/api/daemon/v1/run.pb.h"
#include "kiv/api/daemon/v1/runner.pb.h"
#include "kiv/api/driver/v1/display.pb.h"
#include "kiv/api/driver/v1/window.pb.h"
#include "kiv/api/driver/macos/v1/accessibility.pb.h"
#include "kiv/api/driver/macos/v1/permission.pb.h"
#include "kiv/api/image/v1/image.pb.h"
#include "kiv/api_proto/codec.hpp"
#include "test_support.hpp"

namespace kiv::api_proto {
namespace {

using testing::hex;
using testing::unhex;

struct Failure {
  const char* message;
  const char* bytes;
  const char* text;
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.message << " [" << f.bytes << "]"; }

class DecodeFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(DecodeFailure, GivesTheTextWithItsContext) {
  const Failure& f = GetParam();
  auto message = testing::make(f.message);
  ASSERT_NE(message, nullptr);
  auto status = decode(unhex(f.bytes), *message);
  ASSERT_FALSE(status) << f.bytes;
  EXPECT_EQ(status.error().message, std::string("failed to decode Protobuf message: ") + f.text) << f.bytes;
  // Nothing of a refused message is kept.
  EXPECT_EQ(message->ByteSizeLong(), 0u);
}

const Failure kFailures[] = {
    {"kiv.api.daemon.v1.GetRunRequest", "0a 03 0a 01 ff",
     "RunRef.run_id: GetRunRequest.run: invalid string value: data is not UTF-8 encoded"},
    {"kiv.api.daemon.v1.GetRunRequest", "0a 02 08 01",
     "RunRef.run_id: GetRunRequest.run: invalid wire type: Varint (expected LengthDelimited)"},
    {"kiv.api.daemon.v1.GetRunRequest", "08 01", "GetRunRequest.run: invalid wire type: Varint (expected LengthDelimited)"},
    {"kiv.api.daemon.v1.StopRunRequest", "11 0000000000000000",
     "StopRunRequest.outcome: invalid wire type: SixtyFourBit (expected Varint)"},
    {"kiv.api.driver.v1.ScreenRect", "0d 00000000", "ScreenRect.x: invalid wire type: ThirtyTwoBit (expected SixtyFourBit)"},
    {"kiv.api.driver.v1.ScreenRect", "0b 0c", "ScreenRect.x: invalid wire type: StartGroup (expected SixtyFourBit)"},
    {"kiv.api.driver.v1.ScreenRect", "0c", "ScreenRect.x: invalid wire type: EndGroup (expected SixtyFourBit)"},
    // Keys.
    {"kiv.api.daemon.v1.GetRunRequest", "80", "invalid varint"},
    {"kiv.api.daemon.v1.GetRunRequest", "ff ff ff ff ff ff ff ff ff ff 01", "invalid varint"},
    {"kiv.api.daemon.v1.GetRunRequest", "ff ff ff ff ff ff ff ff ff 02", "invalid varint"},
    {"kiv.api.daemon.v1.GetRunRequest", "80 80 80 80 80 01", "invalid key value: 34359738368"},
    {"kiv.api.daemon.v1.GetRunRequest", "0e", "invalid wire type value: 6"},
    {"kiv.api.daemon.v1.GetRunRequest", "0f", "invalid wire type value: 7"},
    {"kiv.api.daemon.v1.GetRunRequest", "00", "invalid tag value: 0"},
    {"kiv.api.daemon.v1.GetRunRequest", "02 00", "invalid tag value: 0"},
    // Lengths.
    {"kiv.api.daemon.v1.GetRunRequest", "0a 05 0a 01 61", "GetRunRequest.run: buffer underflow"},
    {"kiv.api.daemon.v1.GetRunRequest", "0a 02 0a 01 61", "GetRunRequest.run: delimited length exceeded"},
    {"kiv.api.daemon.v1.GetRunRequest", "0a 03 0a 05 61 62 63", "RunRef.run_id: GetRunRequest.run: buffer underflow"},
    {"kiv.api.driver.v1.ScreenRect", "09 0000", "ScreenRect.x: buffer underflow"},
    {"kiv.api.driver.v1.ScreenRect", "2a 02 00", "buffer underflow"},
    {"kiv.api.daemon.v1.StopRunRequest", "10", "StopRunRequest.outcome: invalid varint"},
    {"kiv.api.daemon.v1.GetRunRequest", "0a 01 88", "GetRunRequest.run: invalid varint"},
    {"kiv.api.daemon.v1.GetRunRequest", "0a 01 10 01", "GetRunRequest.run: delimited length exceeded"},
    // Groups.
    {"kiv.api.daemon.v1.GetRunRequest", "9c 06", "unexpected end group tag"},
    {"kiv.api.daemon.v1.GetRunRequest", "9b 06 a4 06", "unexpected end group tag"},
    {"kiv.api.daemon.v1.GetRunRequest", "0a 02 9c 06", "GetRunRequest.run: unexpected end group tag"},
    {"kiv.api.daemon.v1.GetRunRequest", "9b 06", "invalid varint"},
    // Maps add no entry of their own; oneof members are named by their field.
    {"kiv.api.daemon.v1.GetRunnerResponse", "0a 08 22 06 0a 01 6b 12 01 ff",
     "Runner.labels: GetRunnerResponse.runner: invalid string value: data is not UTF-8 encoded"},
    {"kiv.api.driver.macos.v1.FocusTextRequest", "1a 01 ff",
     "FocusTextRequest.query: invalid string value: data is not UTF-8 encoded"},
    {"kiv.api.daemon.v1.DeleteRunnerRequest", "12 02 08 80", "Duration.seconds: DeleteRunnerRequest.grace_period: invalid varint"},
    {"kiv.api.daemon.v1.RunnerClass", "22 02 01 80", "RunnerClass.supported_lifecycles: invalid varint"},
    {"kiv.api.daemon.v1.RunnerClass", "22 01 80 01", "RunnerClass.supported_lifecycles: delimited length exceeded"},
};

INSTANTIATE_TEST_SUITE_P(Texts, DecodeFailure, ::testing::ValuesIn(kFailures));

std::string nested_groups(int levels) {
  std::string bytes;
  for (int i = 0; i < levels; ++i) bytes += "\x9b\x06";  // field 99, start group
  for (int i = 0; i < levels; ++i) bytes += "\x9c\x06";  // its end
  return bytes;
}

TEST(Decode, HundredNestedLevelsDecodeAndTheHundredFirstFails) {
  kiv::api::daemon::v1::GetRunRequest request;
  ASSERT_TRUE(decode(nested_groups(100), request));
  EXPECT_EQ(encode(request), "");
  // The generated parser takes what the check takes.
  kiv::api::daemon::v1::GetRunRequest plain;
  EXPECT_TRUE(plain.ParseFromString(nested_groups(100)));

  auto deep = decode(nested_groups(101), request);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "failed to decode Protobuf message: recursion limit reached");
}

TEST(Decode, UnknownFieldsOfEveryWireTypeAreDropped) {
  for (const char* field : {"98 06 05", "99 06 0102030405060708", "9a 06 02 6162", "9b 06 08 01 9c 06", "9d 06 01020304"}) {
    kiv::api::daemon::v1::GetRunRequest request;
    ASSERT_TRUE(decode(unhex(std::string("0a 00 ") + field), request)) << field;
    EXPECT_TRUE(request.has_run());
    EXPECT_EQ(hex(encode(request)), "0a00") << field;
    EXPECT_EQ(hex(request.SerializeAsString()), "0a00") << "unknown fields kept for " << field;
  }
  // Reserved numbers are unknown numbers.
  kiv::api::daemon::v1::Runner runner;
  ASSERT_TRUE(decode(unhex("48 05 0a 00 62 01 61"), runner));
  EXPECT_EQ(hex(encode(runner)), "0a00");
  kiv::api::driver::v1::ListDisplaysRequest displays;
  ASSERT_TRUE(decode(unhex("0a 03 616263"), displays));
  EXPECT_EQ(encode(displays), "");
}

TEST(Decode, PresenceOpenEnumsAndScalars) {
  kiv::api::daemon::v1::GetRunRequest run;
  ASSERT_TRUE(decode("", run));
  EXPECT_FALSE(run.has_run());
  ASSERT_TRUE(decode(unhex("0a00"), run));
  EXPECT_TRUE(run.has_run());

  kiv::api::daemon::v1::StopRunRequest stop;
  ASSERT_TRUE(decode(unhex("1007"), stop));
  EXPECT_EQ(static_cast<int>(stop.outcome()), 7);
  EXPECT_EQ(hex(encode(stop)), "1007");

  kiv::api::daemon::v1::DeleteRunnerRequest del;
  ASSERT_TRUE(decode(unhex("1802"), del));
  EXPECT_TRUE(del.force());

  kiv::api::image::v1::RgbaFrame frame;
  ASSERT_TRUE(decode(unhex("08 85 80 80 80 10"), frame));  // 2^32 + 5
  EXPECT_EQ(frame.width(), 5u);
  ASSERT_TRUE(decode(unhex("1a 01 61 1a 01 62"), frame));
  EXPECT_EQ(frame.data(), "b");

  kiv::api::driver::macos::v1::ProbePermissionsResponse permissions;
  ASSERT_TRUE(decode("", permissions));
  EXPECT_EQ(permissions.screen_recording(), 0);
  ASSERT_TRUE(decode(unhex("0807"), permissions));
  EXPECT_EQ(static_cast<int>(permissions.screen_recording()), 7);
}

TEST(Decode, RepeatedFieldsKeepOrderAndAcceptBothForms) {
  kiv::api::daemon::v1::CreateRunRequest create;
  ASSERT_TRUE(decode(unhex("0a 03 0a 01 61  0a 00  0a 03 0a 01 63"), create));
  ASSERT_EQ(create.devices_size(), 3);
  EXPECT_EQ(create.devices(0).device_id(), "a");
  EXPECT_EQ(create.devices(1).device_id(), "");
  EXPECT_EQ(create.devices(2).device_id(), "c");

  kiv::api::daemon::v1::RunnerClass packed, unpacked;
  ASSERT_TRUE(decode(unhex("2203010203"), packed));
  ASSERT_TRUE(decode(unhex("200120022003"), unpacked));
  EXPECT_TRUE(equal(packed, unpacked));
  EXPECT_EQ(unpacked.supported_lifecycles_size(), 3);
}

TEST(Decode, LabelsKeepTheLastValueAndMissingPartsReadEmpty) {
  kiv::api::daemon::v1::Runner runner;
  ASSERT_TRUE(decode(unhex("22 06 0a016b 120131  22 06 0a016b 120132  22 03 120176"), runner));
  ASSERT_EQ(runner.labels_size(), 2);
  EXPECT_EQ(runner.labels().at("k"), "2");
  EXPECT_EQ(runner.labels().at(""), "v");
}

TEST(Decode, OneofLastMemberWinsAndMessageMembersMerge) {
  kiv::api::driver::v1::WindowSelector selector;
  ASSERT_TRUE(decode(unhex("0a0161 120162"), selector));
  EXPECT_EQ(selector.application_case(), kiv::api::driver::v1::WindowSelector::kApplicationName);
  ASSERT_TRUE(decode(unhex("120162 0a0161"), selector));
  EXPECT_EQ(selector.application_bundle_id(), "a");

  kiv::api::driver::macos::v1::FocusTextRequest focus;
  ASSERT_TRUE(decode(unhex("1a0171 220170"), focus));
  EXPECT_EQ(focus.selector_case(), kiv::api::driver::macos::v1::FocusTextRequest::kPath);
}

TEST(Decode, MergeAddsToAnExistingValue) {
  kiv::api::daemon::v1::CreateRunRequest create;
  ASSERT_TRUE(decode(unhex("0a 03 0a 01 61"), create));
  ASSERT_TRUE(merge(unhex("0a 03 0a 01 62 12 06 0a016b 120131"), create));
  EXPECT_EQ(create.devices_size(), 2);
  EXPECT_EQ(create.labels().at("k"), "1");
  auto refused = merge(unhex("0a 03 0a 01 ff"), create);
  ASSERT_FALSE(refused);
  EXPECT_EQ(create.devices_size(), 2);
}

TEST(Codec, DefaultInstanceEqualityAndCopy) {
  kiv::api::daemon::v1::Runner runner;
  runner.mutable_ref()->set_runner_id("r");
  (*runner.mutable_labels())["a"] = "1";
  (*runner.mutable_labels())["b"] = "2";
  kiv::api::daemon::v1::Runner copied;
  copy(runner, copied);
  EXPECT_TRUE(equal(runner, copied));
  copied.mutable_idle_timeout();
  EXPECT_FALSE(equal(runner, copied));  // present empty differs from absent
  EXPECT_TRUE(equal(default_instance(runner), kiv::api::daemon::v1::Runner()));
  EXPECT_FALSE(default_instance(runner).GetReflection()->HasField(default_instance(runner),
                                                                  runner.GetDescriptor()->FindFieldByName("ref")));
}

}  // namespace
}  // namespace kiv::api_proto
