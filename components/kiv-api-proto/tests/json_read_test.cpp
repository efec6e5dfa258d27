// Reading the daemon requests from JSON bodies and query strings.
#include <string>

#include <gtest/gtest.h>
#include <google/protobuf/text_format.h>

#include "kiv/api/daemon/v1/pairing.pb.h"
#include "kiv/api/daemon/v1/run.pb.h"
#include "kiv/api/daemon/v1/runner.pb.h"
#include "kiv/api_proto/codec.hpp"
#include "kiv/api_proto/json.hpp"
#include "test_support.hpp"

namespace kiv::api_proto::json {
namespace {

struct Read {
  const char* message;
  const char* body;
  const char* text;  // the request read, in text format
};

void PrintTo(const Read& r, std::ostream* os) { *os << r.message << " " << r.body; }

class BodyRead : public ::testing::TestWithParam<Read> {};

TEST_P(BodyRead, GivesTheRequest) {
  auto request = testing::make(GetParam().message);
  auto status = read_body(GetParam().body, *request);
  ASSERT_TRUE(status) << status.error().message;
  auto expected = testing::from_text(GetParam().message, GetParam().text);
  ASSERT_NE(expected, nullptr);
  EXPECT_TRUE(equal(*request, *expected)) << request->DebugString();
}

INSTANTIATE_TEST_SUITE_P(
    Requests, BodyRead,
    ::testing::Values(
        Read{"kiv.api.daemon.v1.StopRunRequest", R"({"run":{"runId":"r1"},"outcome":"RUN_OUTCOME_CANCELED"})",
             R"(run { run_id: "r1" } outcome: RUN_OUTCOME_CANCELED)"},
        Read{"kiv.api.daemon.v1.StopRunRequest", R"({"outcome":3})", "outcome: RUN_OUTCOME_CANCELED"},
        Read{"kiv.api.daemon.v1.StopRunRequest", R"({"outcome":99})", "outcome: 99"},
        Read{"kiv.api.daemon.v1.StopRunRequest", R"({"run":["r1"],"outcome":2})", R"(run { run_id: "r1" } outcome: 2)"},
        Read{"kiv.api.daemon.v1.StopRunRequest", R"([["r1"],2])", R"(run { run_id: "r1" } outcome: 2)"},
        Read{"kiv.api.daemon.v1.StopRunRequest", R"([{"runId":"r1"},"RUN_OUTCOME_FAILED"])",
             R"(run { run_id: "r1" } outcome: RUN_OUTCOME_FAILED)"},
        Read{"kiv.api.daemon.v1.RunRef", R"(["r1"])", R"(run_id: "r1")"},
        Read{"kiv.api.daemon.v1.GetRunRequest", "[]", ""},
        Read{"kiv.api.daemon.v1.GetRunRequest", R"({"run":null})", ""},
        Read{"kiv.api.daemon.v1.GetRunRequest", R"({"run":{}})", "run {}"},
        Read{"kiv.api.daemon.v1.CreateRunRequest", R"([[{"deviceId":"d"}]])", R"(devices { device_id: "d" })"},
        Read{"kiv.api.daemon.v1.CreateRunRequest", R"({"devices":[{},["b"]],"labels":{"a":"1","a":"2","é":"\u00e9\n"}})",
             R"(devices {} devices { device_id: "b" } labels { key: "a" value: "2" } labels { key: "é" value: "é\n" })"},
        Read{"kiv.api.daemon.v1.PairDeviceRequest", R"({"device_id":"b","token":"t"})", R"(token: "t" device_id: "b")"},
        Read{"kiv.api.daemon.v1.SetPairedDeviceEnabledRequest", R"({"device_selector":"lab","enabled":true})",
             R"(device_selector: "lab" enabled: true)"},
        Read{"kiv.api.daemon.v1.DeleteRunnerRequest", R"({"gracePeriod":"0s"})", "grace_period {}"},
        Read{"kiv.api.daemon.v1.DeleteRunnerRequest", R"({"gracePeriod":null,"force":false})", ""},
        Read{"kiv.api.daemon.v1.CreateRunnerRequest", R"({"idleTimeout":null})", ""},
        Read{"kiv.api.daemon.v1.CreateRunnerRequest",
             R"({"device":{"deviceId":"d"},"runnerClass":{"runnerClass":"kiv.core.local"},"lifecycle":"RUNNER_LIFECYCLE_UNLESS_IDLE","idleTimeout":"90"})",
             R"(device { device_id: "d" } runner_class { runner_class: "kiv.core.local" } lifecycle: RUNNER_LIFECYCLE_UNLESS_IDLE idle_timeout { seconds: 90 })"},
        Read{"kiv.api.daemon.v1.CreatePairingTokenRequest", R"({"ttl":"1.5s"})", "ttl { seconds: 1 nanos: 500000000 }"},
        Read{"kiv.api.daemon.v1.CreatePairingTokenRequest", R"({"ttl":"1."})", "ttl { seconds: 1 }"},
        Read{"kiv.api.daemon.v1.CreatePairingTokenRequest", R"({"ttl":"-0.25s"})", "ttl { nanos: -250000000 }"},
        Read{"kiv.api.daemon.v1.CreatePairingTokenRequest", R"( {} )", ""},
        Read{"kiv.api.daemon.v1.GetRunnerClassRequest", R"({"runnerClass":{"runnerClass":"x"},"device":null})",
             R"(runner_class { runner_class: "x" })"}));

struct Refused {
  const char* message;
  const char* body;
  const char* text;
  ReadFailure kind;
};

void PrintTo(const Refused& r, std::ostream* os) { *os << r.message << " " << r.body; }

class BodyRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(BodyRefused, GivesTheTextAndItsKind) {
  auto request = testing::make(GetParam().message);
  auto status = read_body(GetParam().body, *request);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, GetParam().text);
  EXPECT_EQ(status.error().kind, GetParam().kind);
  EXPECT_EQ(request->ByteSizeLong(), 0u);
}

constexpr ReadFailure kData = ReadFailure::Data;
constexpr ReadFailure kSyntax = ReadFailure::Syntax;

INSTANTIATE_TEST_SUITE_P(
    Requests, BodyRefused,
    ::testing::Values(
        Refused{"kiv.api.daemon.v1.PairDeviceRequest", R"({"deviceId":"a","device_id":"b"})",
                "duplicate field `deviceId` at line 1 column 27", kData},
        Refused{"kiv.api.daemon.v1.PairDeviceRequest", R"({"token":"a","token":"b"})",
                "duplicate field `token` at line 1 column 20", kData},
        Refused{"kiv.api.daemon.v1.GetDeviceRequest", R"({"device":{"device_id":"x"}})",
                "device: unknown field `device_id`, expected `deviceId` at line 1 column 22", kData},
        Refused{"kiv.api.daemon.v1.PairDeviceRequest", R"({"x":1})",
                "unknown field `x`, expected one of `token`, `deviceId`, `device_id`, `label` at line 1 column 4", kData},
        Refused{"kiv.api.daemon.v1.GetRunRequest", R"({"runs":1})", "unknown field `runs`, expected `run` at line 1 column 7",
                kData},
        Refused{"kiv.api.daemon.v1.StopRunRequest", R"({"x":1})",
                "unknown field `x`, expected `run` or `outcome` at line 1 column 4", kData},
        Refused{"kiv.api.daemon.v1.StopRunRequest", R"({"outcome":"canceled"})",
                "outcome: unknown kiv.api.daemon.v1.RunOutcome enum value: canceled at line 1 column 21", kData},
        Refused{"kiv.api.daemon.v1.StopRunRequest", R"({"outcome":4294967296})",
                "outcome: out of range integral type conversion attempted at line 1 column 21", kData},
        Refused{"kiv.api.daemon.v1.StopRunRequest", R"({"outcome":null})",
                "outcome: invalid type: null, expected a proto enum name string or integer at line 1 column 15", kData},
        Refused{"kiv.api.daemon.v1.GetRunRequest", R"({"run":{"runId":5}})",
                "run.runId: invalid type: integer `5`, expected a string at line 1 column 17", kData},
        Refused{"kiv.api.daemon.v1.GetRunRequest", R"({"run":{"runID":"x"}})",
                "run: unknown field `runID`, expected `runId` at line 1 column 15", kData},
        Refused{"kiv.api.daemon.v1.GetRunRequest", R"({"run":"r1"})",
                "run: invalid type: string \"r1\", expected struct RunRef at line 1 column 11", kData},
        Refused{"kiv.api.daemon.v1.GetRunRequest", "5", "invalid type: integer `5`, expected struct GetRunRequest at line 1 column 1",
                kData},
        Refused{"kiv.api.daemon.v1.CreateRunRequest", R"({"devices":[{},{"deviceId":1}]})",
                "devices[1].deviceId: invalid type: integer `1`, expected a string at line 1 column 28", kData},
        Refused{"kiv.api.daemon.v1.CreateRunRequest", R"({"devices":[null]})",
                "devices[0]: invalid type: null, expected struct DeviceRef at line 1 column 16", kData},
        Refused{"kiv.api.daemon.v1.CreateRunRequest", R"({"labels":{"a":1}})",
                "labels.a: invalid type: integer `1`, expected a string at line 1 column 16", kData},
        Refused{"kiv.api.daemon.v1.CreateRunRequest", R"({"labels":null})",
                "labels: invalid type: null, expected a map at line 1 column 14", kData},
        Refused{"kiv.api.daemon.v1.PairDeviceRequest", R"({"token":null})",
                "token: invalid type: null, expected a string at line 1 column 13", kData},
        Refused{"kiv.api.daemon.v1.CreatePairingTokenRequest", R"({"ttl":".5s"})",
                "ttl: cannot parse integer from empty string at line 1 column 12", kData},
        Refused{"kiv.api.daemon.v1.CreatePairingTokenRequest", R"({"ttl":"1.0000000001s"})",
                "ttl: duration fractional part exceeds 9 digits (nanosecond precision) at line 1 column 22", kData},
        Refused{"kiv.api.daemon.v1.CreatePairingTokenRequest", R"({"ttl":"1m"})",
                "ttl: invalid digit found in string at line 1 column 11", kData},
        Refused{"kiv.api.daemon.v1.CreatePairingTokenRequest", R"({"ttl":" 1s"})",
                "ttl: invalid digit found in string at line 1 column 12", kData},
        Refused{"kiv.api.daemon.v1.CreatePairingTokenRequest", R"({"ttl":5})",
                "ttl: invalid type: integer `5`, expected a duration string at line 1 column 8", kData},
        Refused{"kiv.api.daemon.v1.GetRunRequest", R"([["r1"],1,2])",
                "invalid length 3, expected at most 1 element at line 1 column 12", kData},
        Refused{"kiv.api.daemon.v1.DeleteRunnerRequest", R"({"force":"yes"})",
                "force: invalid type: string \"yes\", expected a boolean at line 1 column 14", kData},
        Refused{"kiv.api.daemon.v1.GetRunRequest", "", "EOF while parsing a value at line 1 column 0", kSyntax},
        Refused{"kiv.api.daemon.v1.GetRunRequest", "{}x", "trailing characters at line 1 column 3", kSyntax},
        Refused{"kiv.api.daemon.v1.GetRunRequest", R"({"run":)", "EOF while parsing a value at line 1 column 7", kSyntax}));

TEST(BodyRead, DeepNestingIsASyntaxFailureNotACrash) {
  kiv::api::daemon::v1::GetRunRequest request;
  auto status = read_body(std::string(200000, '['), request);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind, ReadFailure::Syntax);
  EXPECT_EQ(status.error().message.rfind("recursion limit exceeded", 0), 0u) << status.error().message;
}

TEST(QueryRead, NamesMatchExactlyAndValuesAreText) {
  kiv::api::daemon::v1::ListRunsRequest runs;
  EXPECT_TRUE(read_query("", runs));
  auto refused = read_query("limit=5", runs);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "limit: unknown field `limit`, there are no fields");
  EXPECT_EQ(refused.error().kind, ReadFailure::Data);

  auto group = testing::make("kiv.api.daemon.v1.GetApiGroupVersionRequest");
  ASSERT_TRUE(read_query("namespace=kiv&group=run%20time+x&version=v%31&", *group));
  EXPECT_EQ(group->ShortDebugString(), R"(namespace: "kiv" group: "run time x" version: "v1")");
  auto twice = read_query("group=a&group=b", *group);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "duplicate field `group`");
  auto unknown = read_query("Namespace=kiv", *group);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message,
            "Namespace: unknown field `Namespace`, expected one of `namespace`, `group`, `version`");
  auto bad = read_query("group=%zz", *group);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ReadFailure::Syntax);
}

}  // namespace
}  // namespace kiv::api_proto::json
