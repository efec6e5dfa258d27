#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kiv/base/sha256.hpp"
#include "kiv/daemon/pairing/pairing_store.hpp"
#include "test_support.hpp"

namespace kiv::daemon::pairing {
namespace {

using kiv::base::Duration;
using kiv::daemon::testing::names_in;
using kiv::daemon::testing::TempDir;
using persistence::StoreFile;
using ApiError = kiv::daemon::PairingError;
using Clock = std::chrono::system_clock;

const CallerId kOwner = CallerId::local_owner();

bool is_lower_hex(const std::string& text, std::size_t size) {
  if (text.size() != size) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A store whose wall clock the test sets.
class PairingStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto file = persistence::FileStore::open(dir_ / "pairings.json");
    ASSERT_TRUE(file.ok()) << file.error().to_string();
    file_ = file.value();
    store_ = std::make_shared<PairingStore>(file_, [this] { return now_; });
  }

  StoreFile state() const { return file_->with_snapshot([](const StoreFile& file) { return file; }); }

  std::string token(std::optional<Duration> lifetime = std::nullopt) {
    auto issued = store_->issue_token(kOwner, lifetime);
    EXPECT_TRUE(issued.ok()) << issued.error().to_string();
    return issued.ok() ? issued.value() : std::string();
  }

  Enrollment enroll(const std::string& id, const std::string& label) {
    auto enrolled = store_->enroll(token(), id, label);
    EXPECT_TRUE(enrolled.ok()) << enrolled.error().to_string();
    return enrolled.ok() ? enrolled.value() : Enrollment{};
  }

  TempDir dir_;
  Clock::time_point now_ = Clock::time_point(std::chrono::milliseconds(1'000'700));  // 1000.7 s
  std::shared_ptr<persistence::FileStore> file_;
  std::shared_ptr<PairingStore> store_;
};

TEST_F(PairingStoreTest, IssuedTokenIsStoredAsItsDigestAndEnrollsOnce) {
  const std::string issued = token();
  EXPECT_TRUE(is_lower_hex(issued, 32)) << issued;
  StoreFile stored = state();
  ASSERT_EQ(stored.tokens.size(), 1u);
  EXPECT_EQ(stored.tokens[0].digest, kiv::base::sha256_hex(issued));
  EXPECT_FALSE(stored.tokens[0].expires_at);
  EXPECT_EQ(stored.revision, 1u);

  auto enrolled = store_->enroll(issued, "dev-1", "lab");
  ASSERT_TRUE(enrolled.ok()) << enrolled.error().to_string();
  EXPECT_EQ(enrolled->device_id, "dev-1");
  EXPECT_TRUE(is_lower_hex(enrolled->device_credential, 64));
  stored = state();
  EXPECT_TRUE(stored.tokens.empty());
  EXPECT_EQ(stored.revision, 2u);
  ASSERT_EQ(stored.devices.size(), 1u);
  EXPECT_EQ(stored.devices[0], (PairingRecord{"dev-1", "lab", true,
                                              {DeviceCredential{kiv::base::sha256_hex(enrolled->device_credential),
                                                                CredentialState::Active}}}));

  auto again = store_->enroll(issued, "dev-2", "lab");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().to_string(), "pairing token is invalid, expired, or has already been consumed");
  EXPECT_EQ(again.error().code(), kiv::http::rpc::Code::unauthenticated);
}

TEST_F(PairingStoreTest, LifetimesAndDeadlines) {
  auto zero = store_->issue_token(kOwner, Duration::zero());
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(zero.error().to_string(), "pairing request is invalid: pairing token lifetime must be greater than zero");
  EXPECT_EQ(zero.error().code(), kiv::http::rpc::Code::invalid_argument);
  auto too_far = store_->issue_token(kOwner, Duration::max());
  ASSERT_FALSE(too_far.ok());
  EXPECT_EQ(too_far.error().to_string(),
            "pairing persistence failed: system clock cannot represent a pairing token deadline");

  // 1000.7 s + 0.5 s: the deadline is 1001, refused from 1001.0 on and kept.
  const std::string half_second = token(Duration::from_millis(500));
  EXPECT_EQ(state().tokens.back().expires_at, 1001u);
  now_ = Clock::time_point(std::chrono::seconds(1001));
  EXPECT_EQ(store_->enroll(half_second, "dev", "").error(), ApiError::invalid_token());
  EXPECT_EQ(state().tokens.size(), 1u);
  now_ = Clock::time_point(std::chrono::milliseconds(1'000'999));
  EXPECT_TRUE(store_->enroll(half_second, "dev", "").ok());

  now_ = Clock::time_point(std::chrono::seconds(-1));
  EXPECT_EQ(store_->issue_token(kOwner, Duration::from_secs(1)).error().to_string(),
            "pairing persistence failed: system clock cannot represent a pairing token deadline");
}

TEST_F(PairingStoreTest, AFailedEnrollmentKeepsTheToken) {
  enroll("dev-1", "");
  const std::string issued = token();
  EXPECT_EQ(store_->enroll(issued, "dev-1", "").error().to_string(),
            "pairing request is invalid: duplicate paired-device ID: dev-1");
  EXPECT_EQ(store_->enroll(issued, "   ", "").error().to_string(), "pairing request is invalid: pair_id must not be empty");
  EXPECT_EQ(store_->enroll(issued, "", "").error().to_string(), "pairing request is invalid: pair_id must not be empty");
  EXPECT_EQ(store_->enroll(issued.substr(1), "dev-2", "").error(), ApiError::invalid_token());
  EXPECT_EQ(store_->enroll(" " + issued, "dev-2", "").error(), ApiError::invalid_token());
  EXPECT_TRUE(store_->enroll(issued, "dev-2", "").ok());
  EXPECT_EQ(state().devices.size(), 2u);
}

// The store keeps what a peer names itself for as long as it stays paired:
// an ID or label past its bound is refused, naming it, and spends no token.
TEST_F(PairingStoreTest, IdsAndLabelsPastTheirBoundsAreRefused) {
  const std::string issued = token();
  const struct {
    std::string id;
    std::string label;
    std::string refusal;
  } cases[] = {
      {std::string(129, 'a'), "lab", "a paired Device's ID may be at most 128 bytes (one of 129 given)"},
      {std::string(1'900'000, 'a'), "", "a paired Device's ID may be at most 128 bytes (one of 1900000 given)"},
      {"dev-1", std::string(257, 'l'), "a paired Device's label may be at most 256 bytes (one of 257 given)"},
      {"dev-1", std::string(1'900'000, 'l'), "a paired Device's label may be at most 256 bytes (one of 1900000 given)"},
  };
  for (const auto& refused : cases) {
    auto enrolled = store_->enroll(issued, refused.id, refused.label);
    ASSERT_FALSE(enrolled.ok()) << refused.refusal;
    EXPECT_EQ(enrolled.error().to_string(), "pairing request is invalid: " + refused.refusal);
    EXPECT_EQ(enrolled.error().kind(), ApiError::Kind::InvalidRequest);
  }
  EXPECT_TRUE(state().devices.empty());
  EXPECT_EQ(state().tokens.size(), 1u);
  const std::string id(128, 'a');
  const std::string label(256, 'l');
  ASSERT_TRUE(store_->enroll(issued, id, label).ok());
  ASSERT_EQ(state().devices.size(), 1u);
  EXPECT_EQ(state().devices[0].pair_id, id);
  EXPECT_EQ(state().devices[0].label, label);
}

TEST_F(PairingStoreTest, CredentialsAuthenticateWhileTheirDeviceIsEnabledAndTheyAreActive) {
  const Enrollment enrolled = enroll("dev-1", "lab");
  auto caller = store_->authenticate_bearer(enrolled.device_credential);
  ASSERT_TRUE(caller.ok()) << caller.error().to_string();
  EXPECT_EQ(caller->str(), "paired-device:dev-1");

  const ApiError not_active = ApiError::credential_not_active();
  EXPECT_EQ(not_active.to_string(), "Device credential is not paired or has been revoked");
  EXPECT_EQ(store_->authenticate_bearer("").error(), not_active);
  EXPECT_EQ(store_->authenticate_bearer(enrolled.device_credential + " ").error(), not_active);

  EXPECT_EQ(store_->set_enabled(kOwner, "dev-1", false).value(), true);
  EXPECT_EQ(store_->authenticate_bearer(enrolled.device_credential).error(), not_active);
  EXPECT_EQ(store_->set_enabled(kOwner, "lab", true).value(), true);
  EXPECT_TRUE(store_->authenticate_bearer(enrolled.device_credential).ok());

  const auto revision = state().revision;
  EXPECT_EQ(store_->set_enabled(kOwner, "dev-1", true).value(), false);
  EXPECT_EQ(state().revision, revision + 1);

  EXPECT_EQ(store_->revoke_device_credentials(kOwner, "dev-1").value(), true);
  EXPECT_EQ(store_->authenticate_bearer(enrolled.device_credential).error(), not_active);
  EXPECT_EQ(state().devices[0].device_credentials[0].state, CredentialState::Revoked);
  auto twice = store_->revoke_device_credentials(kOwner, "dev-1");
  EXPECT_EQ(twice.error().to_string(), "paired Device was not found: Device credential");
  EXPECT_EQ(twice.error().code(), kiv::http::rpc::Code::not_found);
  EXPECT_EQ(state().revision, revision + 2);
  // Enabling again does not bring a revoked credential back.
  EXPECT_TRUE(store_->set_enabled(kOwner, "dev-1", true).ok());
  EXPECT_EQ(store_->authenticate_bearer(enrolled.device_credential).error(), not_active);
}

TEST_F(PairingStoreTest, SelectorsPreferIdsThenLabelsThenPrefixes) {
  enroll("alpha-1", "lab");
  enroll("alpha-2", "lab");
  enroll("beta", "alpha-1");
  enroll("gamma", "be");
  struct Case {
    std::string selector;
    std::string result;  // the pair ID, or the error's text
  };
  const std::vector<Case> cases = {
      {"alpha-1", "alpha-1"},         // an ID beats another Device's label
      {"  alpha-2\t", "alpha-2"},     // white space around is ignored
      {"be", "gamma"},                // a label beats a prefix
      {"bet", "beta"},                // a unique prefix
      {"lab", "paired Device label \"lab\" is ambiguous; candidate IDs: alpha-1, alpha-2"},
      {"alpha", "paired Device label \"alpha\" is ambiguous; candidate IDs: alpha-1, alpha-2"},
      {"Alpha-1", "paired device was not found: Alpha-1"},
      {" delta ", "paired device was not found: delta"},
      {"   ", "pair_id must not be empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    auto resolved = store_->resolve_pair_id(c.selector);
    EXPECT_EQ(resolved.ok() ? resolved.value() : resolved.error().to_string(), c.result);
  }
  auto ambiguous = store_->unpair(kOwner, "lab");
  EXPECT_EQ(ambiguous.error().to_string(), "paired Device selector is ambiguous: \"lab\"; candidate IDs: alpha-1, alpha-2");
  EXPECT_EQ(ambiguous.error().code(), kiv::http::rpc::Code::failed_precondition);
  auto missing = store_->set_enabled(kOwner, " delta ", true);
  EXPECT_EQ(missing.error().to_string(), "paired Device was not found: delta");
  EXPECT_EQ(missing.error().code(), kiv::http::rpc::Code::not_found);
}

TEST_F(PairingStoreTest, UnpairingRemovesTheDeviceAndLetsItsIdEnrollAgain) {
  const Enrollment first = enroll("dev-1", "lab");
  enroll("dev-2", "other");
  EXPECT_EQ(store_->unpair(kOwner, "lab").value(), true);
  const StoreFile stored = state();
  ASSERT_EQ(stored.devices.size(), 1u);
  EXPECT_EQ(stored.devices[0].pair_id, "dev-2");
  EXPECT_EQ(store_->authenticate_bearer(first.device_credential).error(), ApiError::credential_not_active());
  const Enrollment second = enroll("dev-1", "lab");
  EXPECT_NE(second.device_credential, first.device_credential);
  EXPECT_EQ(store_->authenticate_bearer(second.device_credential).value().str(), "paired-device:dev-1");
  EXPECT_EQ(store_->unpair(kOwner, "nope").error().to_string(), "paired Device was not found: nope");
}

TEST_F(PairingStoreTest, AdministrationIsForTheLocalOwnerOnly) {
  enroll("dev-1", "lab");
  const auto revision = state().revision;
  const CallerId paired = CallerId::paired_device("dev-1");
  const ApiError refused = ApiError::not_permitted();
  EXPECT_EQ(refused.to_string(), "pairing administration is reserved for the local owner");
  EXPECT_EQ(refused.code(), kiv::http::rpc::Code::permission_denied);
  EXPECT_EQ(store_->issue_token(paired, std::nullopt).error(), refused);
  EXPECT_EQ(store_->issue_token(paired, Duration::zero()).error(), refused);
  EXPECT_EQ(store_->revoke_device_credentials(paired, "dev-1").error(), refused);
  EXPECT_EQ(store_->set_enabled(paired, "dev-1", false).error(), refused);
  EXPECT_EQ(store_->unpair(paired, "dev-1").error(), refused);
  EXPECT_EQ(store_->unpair(paired, "   ").error(), refused);
  EXPECT_EQ(state().revision, revision);
}

TEST_F(PairingStoreTest, StoreErrorsBecomePersistenceFailures) {
  std::filesystem::remove(dir_ / "pairings.json");
  std::filesystem::create_directory(dir_ / "pairings.json");  // the rename over it fails
  auto issued = store_->issue_token(kOwner, std::nullopt);
  ASSERT_FALSE(issued.ok());
  EXPECT_TRUE(issued.error().to_string().starts_with("pairing persistence failed: failed to update pairing store " +
                                                     (dir_ / "pairings.json").string() + ": failed to publish store: "))
      << issued.error().to_string();
  EXPECT_EQ(issued.error().code(), kiv::http::rpc::Code::internal);
  EXPECT_EQ(state().revision, 0u);
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"pairings.json", "pairings.lock"}));
}

TEST_F(PairingStoreTest, AuthenticationRunsBesideUpdates) {
  const Enrollment enrolled = enroll("dev-1", "lab");
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::thread reader([&] {
    while (!stop) {
      if (!store_->authenticate_bearer(enrolled.device_credential).ok()) ++failures;
    }
  });
  for (int k = 0; k < 20; ++k) token();
  stop = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(state().tokens.size(), 20u);
}

}  // namespace
}  // namespace kiv::daemon::pairing
