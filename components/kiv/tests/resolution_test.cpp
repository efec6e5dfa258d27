#include <gtest/gtest.h>

#include "client_env.hpp"
#include "kiv/client.hpp"

namespace kiv::testing {
namespace {

using kiv::client::Client;
using kiv::context::KivContext;

const std::string kBox = hex_id('b');
const std::string kPaired = hex_id('c');
const std::string kPairedUri = "http://127.0.0.1:9";

KivContext context_of(std::optional<std::string> device_id, std::optional<std::string> device_name,
                      std::optional<std::string> run_id) {
  KivContext context;
  context.device_id = std::move(device_id);
  context.device_name = std::move(device_name);
  context.run_id = std::move(run_id);
  return context;
}

std::string failure(const kiv::base::Result<Client, kiv::client::PlacementError>& result) {
  return result ? std::string("<resolved>") : result.error().to_string();
}

class ResolutionTest : public ClientEnv {};

TEST_F(ResolutionTest, FailuresWithoutDaemonsOrProfiles) {
  EXPECT_EQ(failure(Client::from_context(connector(), context_of(std::nullopt, "box", std::nullopt))),
            "Device selection does not match the local daemon or a paired Device profile");
  EXPECT_EQ(failure(Client::from_context(connector(), KivContext{})),
            "could not resolve an KIV daemon endpoint from the context or local discovery");
  KivContext invocation_only;
  invocation_only.invocation_id = "i";
  EXPECT_EQ(failure(Client::from_context(connector(), invocation_only)),
            "could not resolve an KIV daemon endpoint from the context or local discovery");
  local();
  EXPECT_EQ(failure(Client::from_context(connector(), context_of(std::nullopt, std::nullopt, "zz"))),
            "Run selector must be a non-empty hexadecimal ID prefix");
  EXPECT_EQ(failure(Client::from_context(connector(), context_of("xyz", std::nullopt, std::nullopt))),
            "Device selector must be a non-empty hexadecimal ID prefix");
  EXPECT_TRUE(fake_->calls().empty());
}

TEST_F(ResolutionTest, EmptyContextRecordsTheLocalEndpoint) {
  local();
  auto client = Client::from_context(connector(), KivContext{});
  ASSERT_TRUE(client) << client.error().to_string();
  EXPECT_EQ(*client->context()->daemon_endpoint, kLocal);
  EXPECT_TRUE(fake_->calls().empty());
}

TEST_F(ResolutionTest, NamedDaemonIsUsedWithoutLookingAtDevices) {
  fake_->daemon("unix:///other.sock");
  KivContext context = context_of(hex_id('f'), std::nullopt, std::nullopt);
  context.daemon_endpoint = "unix:///other.sock";
  auto client = Client::from_context(connector(), context);
  ASSERT_TRUE(client) << client.error().to_string();
  EXPECT_EQ(client->context(), context);
  EXPECT_TRUE(fake_->calls().empty());
  context.daemon_endpoint = "https://h:1";
  EXPECT_EQ(failure(Client::from_context(connector(), context)),
            "invalid KIV API endpoint \"https://h:1\": unsupported KIV API endpoint scheme: https");
  context.daemon_endpoint = "unix:///none.sock";
  EXPECT_EQ(failure(Client::from_context(connector(), context)).rfind("failed to connect to KIV API server: ", 0), 0u);
}

TEST_F(ResolutionTest, RunLookupAcrossDaemons) {
  local().on("ListRuns", runs_response({}));
  EXPECT_EQ(failure(Client::from_context(connector(), context_of(std::nullopt, std::nullopt, "abc"))),
            "Run \"abc\" was not found on the local daemon or any configured paired Device");

  const std::string local_run = "abc" + hex_id('1', 29);
  const std::string paired_run = "ABC" + hex_id('2', 29);
  local().answers.clear();
  local().on("ListRuns", runs_response({run(local_run, 2)}));
  paired("p1", kPaired, "far", kPairedUri).on("ListDevices", devices_response({device(kPaired, "far")})).on(
      "ListRuns", runs_response({run(paired_run, 2)}));
  EXPECT_EQ(failure(Client::from_context(connector(), context_of(std::nullopt, std::nullopt, "a-BC"))),
            "Run \"a-BC\" exists on more than one daemon: local (" + local_run + "), paired profile \"p1\" (" + paired_run + ")");

  for (const auto& call : fake_->calls()) {
    if (call.daemon == kLocal)
      EXPECT_FALSE(call.authorization) << call.method;
    else
      EXPECT_EQ(call.authorization, "Bearer s3cret") << call.method;
  }

  fake_->daemon(kPairedUri).refuse = "transport error: connection refused";
  EXPECT_EQ(failure(Client::from_context(connector(), context_of(std::nullopt, std::nullopt, "abc"))),
            "failed to connect to paired KIV API server: transport error: connection refused");
}

TEST_F(ResolutionTest, RunFoundOnOneDaemonCarriesItsContext) {
  const std::string id = "abc" + hex_id('1', 29);
  local().on("ListRuns", runs_response({run(id, 2)}));
  auto client = Client::from_context(connector(), context_of(std::nullopt, std::nullopt, "ABC"));
  ASSERT_TRUE(client) << client.error().to_string();
  EXPECT_EQ(*client->context()->run_id, id);
  EXPECT_EQ(*client->context()->daemon_endpoint, kLocal);
  local().answers.clear();
  local().fail("ListRuns", kiv::error::code::Internal, "boom");
  EXPECT_EQ(failure(Client::from_context(connector(), context_of(std::nullopt, std::nullopt, "abc"))),
            "failed to look up Run on local daemon: ListRuns failed: code: 'Internal error', message: \"boom\"");
}

// A whole ID is read by that ID on every daemon; no daemon lists its Runs.
TEST_F(ResolutionTest, AWholeRunIdIsAskedForNotLookedUpInTheList) {
  const std::string id = "abc" + hex_id('1', 29);
  v1::GetRunResponse found;
  *found.mutable_run() = run(id, 2);
  local().on("GetRun", found);
  paired("p1", kPaired, "far", kPairedUri)
      .on("ListDevices", devices_response({device(kPaired, "far")}))
      .fail("GetRun", kiv::error::code::NotFound, "unknown Run: " + id);
  // Typed as a user may: upper case, with hyphens.
  auto client = Client::from_context(connector(), context_of(std::nullopt, std::nullopt, "ABC-" + hex_id('1', 29)));
  ASSERT_TRUE(client) << client.error().to_string();
  EXPECT_EQ(*client->context()->run_id, id);
  EXPECT_EQ(*client->context()->daemon_endpoint, kLocal);
  for (const auto& name : fake_->call_names()) EXPECT_EQ(name.find("ListRuns"), std::string::npos) << name;

  local().answers.clear();
  local().fail("GetRun", kiv::error::code::NotFound, "unknown Run: " + id);
  EXPECT_EQ(failure(Client::from_context(connector(), context_of(std::nullopt, std::nullopt, id))),
            "Run \"" + id + "\" was not found on the local daemon or any configured paired Device");
  local().answers.clear();
  local().fail("GetRun", kiv::error::code::Internal, "boom");
  EXPECT_EQ(failure(Client::from_context(connector(), context_of(std::nullopt, std::nullopt, id))),
            "failed to look up Run on local daemon: GetRun failed: code: 'Internal error', message: \"boom\"");
}

TEST_F(ResolutionTest, DeviceSearchAcrossLocalAndProfiles) {
  local().on("ListDevices", devices_response({device(kBox, "box", true)}));
  paired("p1", kPaired, "box", kPairedUri).on("ListDevices", devices_response({device(kPaired, "")}));
  EXPECT_EQ(failure(Client::from_context(connector(), context_of(std::nullopt, "box", std::nullopt))),
            "Device selection \"box\" is ambiguous across local and paired profiles; candidate IDs: " + kBox + ", " + kPaired);

  // A profile's Device is found by a prefix of its ID, as the local one is.
  for (std::string prefix : {kPaired.substr(0, 4), std::string("CCCC-CCCC"), std::string(" cccccccccccc ")}) {
    auto by_prefix = Client::from_context(connector(), context_of(prefix, std::nullopt, std::nullopt));
    ASSERT_TRUE(by_prefix) << prefix << ": " << by_prefix.error().to_string();
    EXPECT_EQ(by_prefix->context()->config_profile, "p1");
    EXPECT_EQ(by_prefix->context()->device_id, kPaired);
  }
  EXPECT_EQ(failure(Client::from_context(connector(), context_of("cd", std::nullopt, std::nullopt))),
            "Device selection does not match the local daemon or a paired Device profile");
  paired("p2", "cd" + hex_id('0', 62), "near", "http://127.0.0.1:10");
  EXPECT_EQ(failure(Client::from_context(connector(), context_of("c", std::nullopt, std::nullopt))),
            "Device selection \"c\" is ambiguous across local and paired profiles; candidate IDs: " + kPaired + ", cd" +
                hex_id('0', 62));
  auto by_full_id = Client::from_context(connector(), context_of(kPaired, std::nullopt, "ab"));
  ASSERT_TRUE(by_full_id) << by_full_id.error().to_string();
  const KivContext& resolved = *by_full_id->context();
  EXPECT_EQ(resolved.config_profile, "p1");
  EXPECT_EQ(resolved.device_id, kPaired);
  EXPECT_FALSE(resolved.device_name);  // the daemon's name is empty
  EXPECT_EQ(resolved.daemon_endpoint, kPairedUri + "/");
  EXPECT_EQ(resolved.run_id, "ab");

  auto local_box = Client::from_context(connector(), context_of("BB", std::nullopt, std::nullopt));
  ASSERT_TRUE(local_box) << local_box.error().to_string();
  EXPECT_EQ(local_box->context()->daemon_endpoint, kLocal);

  local().answers.clear();
  local().fail("ListDevices", kiv::error::code::Unavailable);
  EXPECT_EQ(failure(Client::from_context(connector(), context_of(std::nullopt, "box", std::nullopt))),
            "local daemon ListDevices failed: ListDevices failed: code: 'The service is currently unavailable' (endpoint " +
                kLocal + " from the discovery descriptor " + (dir_ / "api-server.json").string() + ", which may be stale)");
}

TEST_F(ResolutionTest, ProfileStepsAndTheirFailures) {
  paired("p1", kPaired, "far", kPairedUri).on("ListDevices", devices_response({device(hex_id('d'), "other")}));
  KivContext through;
  through.config_profile = "p1";
  EXPECT_EQ(failure(Client::from_context(connector(), through)),
            "paired daemon did not expose configured canonical Device ID \"" + kPaired + "\"");
  through.daemon_endpoint = "http://elsewhere:9";
  EXPECT_EQ(failure(Client::from_context(connector(), through)),
            "context daemon endpoint \"http://elsewhere:9/\" does not match paired Device profile endpoint \"http://127.0.0.1:9/\"");
  through.config_profile = "zz";
  EXPECT_EQ(failure(Client::from_context(connector(), through)), "unknown configuration profile \"zz\"");
}

TEST(MatchingTest, RunIdsAndDevices) {
  std::vector<v1::Run> runs = {run("ab12", 2), run("AB34", 2), run("cd", 2)};
  runs.emplace_back();  // no ref
  EXPECT_EQ(kiv::client::matching_run_ids(" - ", runs), std::vector<std::string>{});
  EXPECT_EQ(kiv::client::matching_run_ids("AB", runs), (std::vector<std::string>{"ab12", "AB34"}));
  EXPECT_EQ(kiv::client::matching_run_ids("xy", runs), std::vector<std::string>{});

  std::vector<v1::Device> devices = {device("ab", "box"), device_without_ref("box"), device("cd", "box")};
  EXPECT_EQ(kiv::client::matching_devices(KivContext{}, devices).size(), 3u);
  EXPECT_EQ(kiv::client::matching_devices(context_of("A-B", "box", std::nullopt), devices).size(), 1u);
  auto selector = kiv::client::context_device_selector(context_of("A-B", "box", std::nullopt));
  EXPECT_EQ(selector->id_prefix, "ab");
  EXPECT_FALSE(selector->name);
  EXPECT_FALSE(kiv::client::context_device_selector(KivContext{}));
  EXPECT_TRUE(kiv::client::context_matches_canonical_device(context_of("AB", std::nullopt, std::nullopt), devices[0]));
  EXPECT_EQ(kiv::client::context_matches_canonical_device(context_of("cd", std::nullopt, std::nullopt), devices[0])
                .error()
                .to_string(),
            "paired daemon did not expose configured canonical Device ID \"cd\"");
}

}  // namespace
}  // namespace kiv::testing
