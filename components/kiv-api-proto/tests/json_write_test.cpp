// The JSON form written for the daemon's answers.
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "kiv/api/daemon/v1/device.pb.h"
#include "kiv/api/daemon/v1/health.pb.h"
#include "kiv/api/daemon/v1/pairing.pb.h"
#include "kiv/api/daemon/v1/run.pb.h"
#include "kiv/api/daemon/v1/runner.pb.h"
#include "kiv/api_proto/json.hpp"
#include "test_support.hpp"

namespace kiv::api_proto::json {
namespace {

struct Written {
  const char* message;
  const char* text;
  const char* json;
};

void PrintTo(const Written& w, std::ostream* os) { *os << w.message << " { " << w.text << " }"; }

class JsonWrite : public ::testing::TestWithParam<Written> {};

TEST_P(JsonWrite, WritesTheCompactForm) {
  auto message = testing::from_text(GetParam().message, GetParam().text);
  ASSERT_NE(message, nullptr);
  std::string out;
  auto status = write(*message, out);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(out, GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Daemon, JsonWrite,
    ::testing::Values(
        Written{"kiv.api.daemon.v1.CheckResponse", "status: HEALTH_STATUS_SERVING", R"({"status":1})"},
        Written{"kiv.api.daemon.v1.CheckResponse", "", R"({"status":0})"},
        Written{"kiv.api.daemon.v1.GetRunResponse", "", R"({"run":null})"},
        Written{"kiv.api.daemon.v1.ListRunsResponse", "", R"({"runs":[]})"},
        Written{"kiv.api.daemon.v1.RevokeDeviceCredentialResponse", "", "{}"},
        Written{"kiv.api.daemon.v1.SetPairedDeviceEnabledResponse", "", "{}"},
        Written{"kiv.api.daemon.v1.UnpairDeviceResponse", "", "{}"},
        Written{"kiv.api.daemon.v1.UnpairDeviceResponse", "removed: true", R"({"removed":true})"},
        Written{"kiv.api.daemon.v1.PairDeviceResponse", "", "{}"},
        Written{"kiv.api.daemon.v1.CreatePairingTokenResponse", "", "{}"},
        Written{"kiv.api.daemon.v1.CreatePairingTokenResponse", R"(token: "t" expires_at { seconds: 1735787045 })",
                R"({"token":"t","expiresAt":"2025-01-02T03:04:05+00:00"})"},
        Written{"kiv.api.daemon.v1.Device", "platform: 7", R"({"ref":null,"name":"","platform":7,"local":false,"labels":{}})"},
        Written{"kiv.api.daemon.v1.Device", R"(ref { device_id: "d" } platform: DEVICE_PLATFORM_MACOS local: true
                                             labels { key: "b" value: "2" } labels { key: "a" value: "1" })",
                R"({"ref":{"deviceId":"d"},"name":"","platform":"DEVICE_PLATFORM_MACOS","local":true,"labels":{"a":"1","b":"2"}})"},
        Written{"kiv.api.daemon.v1.RunnerClass", "supported_lifecycles: [1, 9]",
                R"({"ref":null,"device":null,"displayName":"","supportedLifecycles":["RUNNER_LIFECYCLE_EPHEMERAL",9],"available":false})"},
        Written{"kiv.api.daemon.v1.RunnerClass", "", R"({"ref":null,"device":null,"displayName":"","available":false})"},
        Written{"kiv.api.daemon.v1.Runner",
                R"(ref { runner_id: "r" } device { device_id: "d" } runner_class { runner_class: "kiv.core.local" })",
                R"({"ref":{"runnerId":"r"},"device":{"deviceId":"d"},"runnerClass":{"runnerClass":"kiv.core.local"},"labels":{},"processId":0})"},
        Written{"kiv.api.daemon.v1.Runner", R"(idle_timeout { seconds: 1 nanos: 500000000 } active_operations: 3)",
                R"({"ref":null,"device":null,"runnerClass":null,"labels":{},"idleTimeout":"1.5s","processId":0,"activeOperations":"3"})"},
        Written{"kiv.api.daemon.v1.Runner", R"(lifecycle: RUNNER_LIFECYCLE_UNLESS_IDLE phase: RUNNER_PHASE_READY process_id: 42
                                             created_at { seconds: 1735787045 nanos: 120000000 } active_operations: 18446744073709551615)",
                R"({"ref":null,"device":null,"runnerClass":null,"labels":{},"lifecycle":"RUNNER_LIFECYCLE_UNLESS_IDLE","phase":"RUNNER_PHASE_READY","createdAt":"2025-01-02T03:04:05.120+00:00","processId":42,"activeOperations":"18446744073709551615"})"},
        Written{"kiv.api.daemon.v1.Run", R"(ref { run_id: "x" } phase: 9 devices {} devices { device_id: "d" })",
                R"({"ref":{"runId":"x"},"phase":9,"devices":[{"deviceId":""},{"deviceId":"d"}],"labels":{}})"},
        Written{"kiv.api.daemon.v1.ApiResource", R"(name: "runs" kind: "Run" operations: [1, 4])",
                R"({"name":"runs","kind":"Run","operations":["API_RESOURCE_OPERATION_LIST","API_RESOURCE_OPERATION_DELETE"]})"},
        Written{"kiv.api.daemon.v1.ApiGroup", R"(name: "daemon" versions: "v1")", R"({"name":"daemon","versions":["v1"]})"},
        Written{"kiv.api.daemon.v1.Device", R"(name: "q\"b\\c\x01\né")",
                "{\"ref\":null,\"name\":\"q\\\"b\\\\c\\u0001\\n\xC3\xA9\",\"local\":false,\"labels\":{}}"}));

TEST(DurationText, WritesTheShortestFraction) {
  EXPECT_EQ(duration_text(30, 0), "30s");
  EXPECT_EQ(duration_text(1, 500000000), "1.5s");
  EXPECT_EQ(duration_text(0, 250), "0.00000025s");
  EXPECT_EQ(duration_text(-2, -500000000), "-2.5s");
  EXPECT_EQ(duration_text(0, -500000000), "-0.5s");
  EXPECT_EQ(duration_text(0, 0), "0s");
  EXPECT_EQ(duration_text(INT64_MIN, 0), "-9223372036854775808s");
}

TEST(TimestampText, MillisecondsMicrosecondsOrNanoseconds) {
  EXPECT_EQ(timestamp_text(1735787045, 0).value(), "2025-01-02T03:04:05+00:00");
  EXPECT_EQ(timestamp_text(1735787045, 120000000).value(), "2025-01-02T03:04:05.120+00:00");
  EXPECT_EQ(timestamp_text(1735787045, 120001000).value(), "2025-01-02T03:04:05.120001+00:00");
  EXPECT_EQ(timestamp_text(1735787045, 120000001).value(), "2025-01-02T03:04:05.120000001+00:00");
  EXPECT_EQ(timestamp_text(0, 0).value(), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(timestamp_text(-1, 0).value(), "1969-12-31T23:59:59+00:00");
  EXPECT_EQ(timestamp_text(-62135596800, 0).value(), "0001-01-01T00:00:00+00:00");
  EXPECT_EQ(timestamp_text(253402300799, 999999999).value(), "9999-12-31T23:59:59.999999999+00:00");
  EXPECT_EQ(timestamp_text(951782400, 0).value(), "2000-02-29T00:00:00+00:00");
  EXPECT_EQ(timestamp_text(0, -1).error(), "negative nanos in Timestamp");
  EXPECT_EQ(timestamp_text(253402300800, 0).error(), "timestamp out of range");
  EXPECT_EQ(timestamp_text(-62135596801, 0).error(), "timestamp out of range");
  EXPECT_EQ(timestamp_text(0, 1000000000).error(), "timestamp out of range");
}

TEST(JsonWrite, ATimestampWithoutTextFailsTheWholeAnswer) {
  kiv::api::daemon::v1::GetRunResponse response;
  response.mutable_run()->mutable_created_at()->set_nanos(-1);
  std::string out = "kept";
  auto status = write(response, out);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "negative nanos in Timestamp");
  EXPECT_EQ(out, "kept");
}

TEST(EnumConverters, NamesOrNumbers) {
  EXPECT_EQ(device_platform(2), R"("DEVICE_PLATFORM_MACOS")");
  EXPECT_EQ(device_platform(7), "7");
  EXPECT_EQ(run_phase(5), R"("RUN_PHASE_CANCELED")");
  EXPECT_EQ(run_phase(-3), "-3");
  EXPECT_EQ(runner_lifecycle(0), R"("RUNNER_LIFECYCLE_UNSPECIFIED")");
  EXPECT_EQ(run_outcome(R"("RUN_OUTCOME_CANCELED")").value(), 3);
  EXPECT_EQ(run_outcome("3").value(), 3);
  EXPECT_EQ(run_outcome("99").value(), 99);
  EXPECT_EQ(run_outcome("-2147483648").value(), INT32_MIN);
  EXPECT_EQ(run_outcome(R"("canceled")").error(), "unknown kiv.api.daemon.v1.RunOutcome enum value: canceled");
  EXPECT_EQ(run_outcome(R"("FAILED")").error(), "unknown kiv.api.daemon.v1.RunOutcome enum value: FAILED");
  EXPECT_EQ(run_outcome("4294967296").error(), "out of range integral type conversion attempted");
  EXPECT_EQ(run_outcome("18446744073709551615").error(), "out of range integral type conversion attempted");
  EXPECT_EQ(run_outcome("null").error(), "invalid type: null, expected a proto enum name string or integer");
  EXPECT_EQ(run_outcome("1.5").error(), "invalid type: floating point `1.5`, expected a proto enum name string or integer");
  EXPECT_EQ(runner_lifecycle(R"("RUNNER_LIFECYCLE_EPHEMERAL")").value(), 1);
  EXPECT_EQ(runner_lifecycle("true").error(),
            "invalid type: boolean `true`, expected a proto enum name string or integer");
}

}  // namespace
}  // namespace kiv::api_proto::json
