#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "client_env.hpp"
#include "kiv/devices.hpp"
#include "kiv/pairing.hpp"

namespace kiv::testing {
namespace {

using kiv::client::Client;
using kiv::pairing::Pairing;
using kiv::pairing::PairingError;

const std::string kRemote = hex_id('d');
const std::string kUri = "http://127.0.0.1:7";

class PairingTest : public ClientEnv {
 protected:
  kiv::pairing::EnrollmentInputs inputs(std::optional<std::string> profile = std::nullopt, std::string endpoint = kUri) {
    return {store(), endpoint, "T", "L", std::nullopt, std::move(profile)};
  }
  FakeDaemon& remote(const std::string& name, const std::string& credential = "cred1") {
    v1::PairDeviceResponse paired;
    paired.set_device_credential(credential);
    auto& daemon = fake_->daemon(kUri);
    daemon.answers.clear();
    return daemon.on("PairDevice", paired).on("ListDevices", devices_response({device(kRemote, name, true), device(hex_id('1'), "x")}));
  }
};

TEST(PairingErrorTest, KindFollowsTheStatusCode) {
  using K = PairingError::Kind;
  const std::pair<int, K> table[] = {{7, K::Unauthorized}, {16, K::Unauthorized}, {5, K::NotFound}, {9, K::AmbiguousSelector},
                                     {3, K::InvalidRequest}, {6, K::Conflict},    {10, K::Conflict}, {12, K::NotConfigured},
                                     {1, K::Unavailable},   {4, K::Unavailable},  {14, K::Unavailable}, {2, K::Protocol},
                                     {8, K::Protocol},      {13, K::Protocol},    {0, K::Protocol},  {99, K::Protocol}};
  for (const auto& [code, kind] : table) EXPECT_EQ(PairingError::from_call("X", {code}).kind(), kind) << code;
  EXPECT_EQ(PairingError::from_call("CreatePairingToken", {12, "off"}).to_string(),
            "pairing is not configured: CreatePairingToken failed: code: 'Operation is not implemented or not supported', "
            "message: \"off\" (a daemon pairs only when started with --pairing-store PATH)");
  EXPECT_EQ(kiv::pairing::PairedDeviceSelector::parse(" \t ").error().to_string(), "paired Device selector must not be empty");
  // A daemon's refusal that opens with the words of its kind is printed once.
  const std::pair<kiv::error::GrpcStatus, std::string> refusals[] = {
      {{3, "pairing request is invalid: a paired Device's ID may be at most 128 bytes (one of 129 given)"},
       "PairDevice failed: code: 'Client specified an invalid argument', message: \"pairing request is invalid: a "
       "paired Device's ID may be at most 128 bytes (one of 129 given)\""},
      {{12, "pairing is not configured"},
       "PairDevice failed: code: 'Operation is not implemented or not supported', message: \"pairing is not "
       "configured\" (a daemon pairs only when started with --pairing-store PATH)"},
      {{5, "paired Device was not found: lab"},
       "PairDevice failed: code: 'Some requested entity was not found', message: \"paired Device was not found: lab\""},
      {{9, "paired Device selector is ambiguous: \"lab\"; candidate IDs: a, b"},
       "PairDevice failed: code: 'The system is not in a state required for the operation's execution', message: \"paired Device selector is ambiguous: \\\"lab\\\"; candidate IDs: a, b\""},
      {{3, "token and device_id are required"},
       "pairing request is invalid: PairDevice failed: code: 'Client specified an invalid argument', message: "
       "\"token and device_id are required\""},
  };
  for (const auto& [status, text] : refusals) EXPECT_EQ(PairingError::from_call("PairDevice", status).to_string(), text);
  EXPECT_EQ(kiv::pairing::PairedDeviceSelector::parse(" my laptop ")->str(), "my laptop");
  auto identity = kiv::pairing::random_identity();
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->size(), 32u);
  EXPECT_EQ(identity->find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(PairingTest, TokenLifetimes) {
  v1::CreatePairingTokenResponse token;
  token.set_token("tok");
  local().on("CreatePairingToken", token);
  auto found = Client::discover(connector(), std::nullopt);
  Pairing pairing = found.value()->pairing();
  EXPECT_EQ(pairing.create_token(std::uint64_t{1} << 63).error().to_string(), "pairing token lifetime exceeds the supported range");
  EXPECT_TRUE(fake_->calls().empty());
  EXPECT_EQ(pairing.create_token(0).value(), "tok");
  auto zero = dynamic_cast<const v1::CreatePairingTokenRequest&>(*fake_->calls().back().request);
  EXPECT_TRUE(zero.has_ttl());
  EXPECT_EQ(zero.ttl().seconds(), 0);
  EXPECT_EQ(pairing.create_token(std::nullopt).value(), "tok");
  EXPECT_FALSE(dynamic_cast<const v1::CreatePairingTokenRequest&>(*fake_->calls().back().request).has_ttl());
}

TEST_F(PairingTest, EnrollGivesEachRemoteAnswerItsDeadline) {
  remote("box");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Pairing::enroll(connector(), inputs()));
  const auto end = std::chrono::steady_clock::now();
  auto calls = fake_->calls();
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls) {
    ASSERT_TRUE(call.deadline) << call.method;
    EXPECT_GE(*call.deadline, start + kiv::pairing::kEnrollCallTime) << call.method;
    EXPECT_LE(*call.deadline, end + kiv::pairing::kEnrollCallTime) << call.method;
  }
  // A status of the daemon's own before the deadline keeps its pairing text.
  fake_->daemon(kUri).answers.clear();
  fake_->daemon(kUri).fail("PairDevice", kiv::error::code::DeadlineExceeded, "slow");
  auto failed = Pairing::enroll(connector(), inputs());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string().rfind("pairing service is unavailable: PairDevice failed: ", 0), 0u);
}

TEST_F(PairingTest, EnrollSavesTheRemoteDevice) {
  remote("box");
  auto enrolled = Pairing::enroll(connector(), inputs());
  ASSERT_TRUE(enrolled) << enrolled.error().to_string();
  EXPECT_EQ(enrolled->device_id, kRemote);
  EXPECT_EQ(enrolled->device_name, "box");
  EXPECT_EQ(enrolled->profile, "box");
  EXPECT_EQ(enrolled->endpoint, kUri);
  EXPECT_EQ(enrolled->credentials_file, store().path());
  EXPECT_EQ(store().read_document()->profiles.at("box").device_credential, "cred1");
  auto calls = fake_->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "PairDevice");
  EXPECT_FALSE(calls[0].authorization);
  const auto& sent = dynamic_cast<const v1::PairDeviceRequest&>(*calls[0].request);
  EXPECT_EQ(sent.device_id().size(), 32u);
  EXPECT_EQ(sent.token(), "T");
  EXPECT_EQ(sent.label(), "L");
  EXPECT_EQ(calls[1].method, "ListDevices");
  EXPECT_EQ(calls[1].authorization, "Bearer cred1");

  remote("renamed", "cred2");
  auto again = Pairing::enroll(connector(), inputs());
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(again->profile, "box");
  EXPECT_EQ(store().read_document()->profiles.at("box").device_credential, "cred2");
  // Another name for the profile of this endpoint is refused before the
  // token is sent.
  const std::size_t before = fake_->calls().size();
  EXPECT_EQ(Pairing::enroll(connector(), inputs("other")).error().to_string(),
            "profile \"box\" already pairs " + kUri + "/; pair it again with --profile box, or delete it first "
            "(kiv devices profiles delete box); the token was not used");
  EXPECT_EQ(Pairing::enroll(connector(), inputs("other", "HTTP://127.0.0.1:7/")).error().to_string(),
            "profile \"box\" already pairs " + kUri + "/; pair it again with --profile box, or delete it first "
            "(kiv devices profiles delete box); the token was not used");
  EXPECT_EQ(fake_->calls().size(), before);
  remote("box", "cred3");
  ASSERT_TRUE(Pairing::enroll(connector(), inputs("box")));
  EXPECT_EQ(store().read_document()->profiles.at("box").device_credential, "cred3");
}

TEST_F(PairingTest, TheSameDeviceUnderAnotherEndpointIsNotSavedTwice) {
  paired("box", kRemote, "box", "http://localhost:7");
  remote("box");
  auto refused = Pairing::enroll(connector(), inputs("other"));
  ASSERT_FALSE(refused);
  const auto& sent = dynamic_cast<const v1::PairDeviceRequest&>(*fake_->calls().front().request);
  EXPECT_EQ(refused.error().to_string(), "Device " + kRemote.substr(0, 12) + " is already saved as profile \"box\"; the "
                                         "new credential was not saved. On the daemon's host, `kiv devices unpair " +
                                             sent.device_id() + "` removes the pairing just made");
  EXPECT_EQ(store().read_document()->profiles.size(), 1u);
}

TEST_F(PairingTest, ADeviceNameAnotherDevicesProfileHasGivesWayToTheShortId) {
  paired("box", hex_id('e'), "box", "http://h:9");
  remote("box");
  auto enrolled = Pairing::enroll(connector(), inputs());
  ASSERT_TRUE(enrolled) << enrolled.error().to_string();
  EXPECT_EQ(enrolled->profile, kRemote.substr(0, 12));
  EXPECT_EQ(store().read_document()->profiles.at("box").device_id, hex_id('e'));
}

TEST_F(PairingTest, EnrollFallbacksAndRefusals) {
  remote("");
  auto short_name = Pairing::enroll(connector(), inputs());
  ASSERT_TRUE(short_name) << short_name.error().to_string();
  EXPECT_EQ(short_name->profile, kRemote.substr(0, 12));

  remote("box").answers["ListDevices"] = {std::make_shared<v1::ListDevicesResponse>(
      devices_response({device(kRemote, "a", true), device(hex_id('1'), "b", true)}))};
  EXPECT_EQ(Pairing::enroll(connector(), inputs()).error().to_string(),
            "paired endpoint returned 2 caller-local Devices; expected exactly one");

  const std::size_t before = fake_->calls().size();
  EXPECT_EQ(Pairing::enroll(connector(), inputs(std::nullopt, kUri + "/api")).error().to_string(),
            "paired endpoint must be an http URI with an authority and no path or query: \"" + kUri + "/api\"");
  EXPECT_EQ(Pairing::enroll(connector(), inputs(std::nullopt, "not a uri")).error().to_string(),
            "pairing endpoint is invalid: invalid uri character");
  EXPECT_EQ(Pairing::enroll(connector(), inputs(std::nullopt, "http://me:secret@127.0.0.1:7")).error().to_string(),
            "paired endpoint must not hold user information (\"user:password@\"): listings show the endpoint");
  EXPECT_EQ(fake_->calls().size(), before);
}

class ObservationTest : public ClientEnv {};

TEST_F(ObservationTest, StatusesInProfileOrder) {
  const std::string ids[] = {hex_id('1'), hex_id('2'), hex_id('3'), hex_id('4'), hex_id('5')};
  paired("a", ids[0], "a", "http://h:1").on("ListDevices", devices_response({device(ids[0], "a")}));
  paired("b", ids[1], "b", "http://h:2").refuse = "transport error: connection refused";
  paired("c", ids[2], "c", "http://h:3").fail("ListDevices", kiv::error::code::Unauthenticated);
  paired("d", ids[3], "d", "http://h:4").on("ListDevices", devices_response({device(hex_id('9'), "x")}));
  paired("e", ids[4], "e", "http://h:5").fail("ListDevices", kiv::error::code::Internal);
  {
    // Written by hand: the store refuses such a credential itself.
    auto document = store().read_document().value();
    document.profiles["f"] = {hex_id('6'), "f", "http://h:6", "line\nfeed"};
    std::ofstream(store().path()) << kiv::profile::write_form(document);
  }
  auto observed = kiv::devices::observe_configured(connector(), store());
  ASSERT_TRUE(observed) << observed.error().to_string();
  std::vector<std::string> statuses;
  for (const auto& observation : observed.value()) statuses.push_back(kiv::devices::status_text(observation.status));
  EXPECT_EQ(statuses, (std::vector<std::string>{"online", "offline", "unauthorized", "invalid", "error", "invalid"}));
  EXPECT_EQ(observed->front().device->id.str(), ids[0]);
  for (const auto& call : fake_->calls()) {
    EXPECT_NE(call.daemon, "http://h:6");
    EXPECT_EQ(call.authorization, "Bearer s3cret");
  }
}

// Every paired daemon holds its listing until all four have been asked: a
// client that asked one after another would see the wait give up.
TEST_F(ObservationTest, ProfilesAreObservedAtOnce) {
  std::mutex mutex;
  std::condition_variable arrived;
  int waiting = 0;
  auto held = [&]() -> std::optional<kiv::error::GrpcStatus> {
    std::unique_lock lock(mutex);
    ++waiting;
    arrived.notify_all();
    if (!arrived.wait_for(lock, std::chrono::seconds(20), [&] { return waiting >= 4; }))
      return kiv::error::GrpcStatus(kiv::error::code::DeadlineExceeded, "not all at once");
    return std::nullopt;
  };
  for (char digit : std::string("1234")) {
    std::string endpoint = std::string("http://h:") + digit;
    auto& daemon = paired(std::string(1, digit), hex_id(digit), "n", endpoint);
    daemon.on("ListDevices", devices_response({device(hex_id(digit), "n")}));
    daemon.before["ListDevices"] = held;
  }
  auto observed = kiv::devices::observe_configured(connector(), store());
  ASSERT_TRUE(observed);
  for (const auto& observation : observed.value())
    EXPECT_EQ(observation.status, kiv::devices::ConfiguredDeviceStatus::Online) << observation.configured.name;
}

TEST_F(ObservationTest, HandWrittenUpperCaseIdIsInvalidButMatches) {
  std::filesystem::create_directories(dir_);
  std::ofstream(dir_ / "device-profiles.json")
      << R"({"profiles":{"up":{"device_id":")" << std::string(64, 'A')
      << R"(","device_name":"n","endpoint":"http://h:1","device_credential":"c"}}})";
  fake_->daemon("http://h:1").on("ListDevices", devices_response({device(hex_id('a'), "n")}));
  auto observed = kiv::devices::observe_configured(connector(), store());
  ASSERT_TRUE(observed) << observed.error().to_string();
  ASSERT_EQ(observed->size(), 1u);
  EXPECT_EQ(observed->front().status, kiv::devices::ConfiguredDeviceStatus::Invalid);
  EXPECT_TRUE(observed->front().matches({"aaaa", "n"}));
  std::filesystem::remove(dir_ / "device-profiles.json");
  EXPECT_TRUE(kiv::devices::observe_configured(connector(), store())->empty());
}

}  // namespace
}  // namespace kiv::testing
