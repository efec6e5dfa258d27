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
  // Each says where it looked, and how to start a daemon.
  const std::string no_daemon =
      "no discovery descriptor " + (dir_ / "api-server.json").string() + "; `kiv serve` starts one";
  EXPECT_EQ(failure(Client::from_context(connector(), context_of(std::nullopt, "box", std::nullopt))),
            "Device selection does not match the local daemon or a paired Device profile: no local daemon was found (" +
                no_daemon + "); no paired Device profile is saved in " + (dir_ / "device-profiles.json").string());
  EXPECT_EQ(failure(Client::from_context(connector(), KivContext{})),
            "could not resolve an KIV daemon endpoint from the context or local discovery (" + no_daemon + ")");
  KivContext invocation_only;
  invocation_only.invocation_id = "i";
  EXPECT_EQ(failure(Client::from_context(connector(), invocation_only)),
            "could not resolve an KIV daemon endpoint from the context or local discovery (" + no_daemon + ")");
  EXPECT_EQ(failure(Client::from_context(connector(), context_of(std::nullopt, std::nullopt, "abc"))),
            "Run \"abc\" was not found: no KIV daemon is running (" + no_daemon + ")");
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
            "failed to connect to paired KIV API server: transport error: connection refused (paired profile \"p1\" "
            "could not be asked for Run \"abc\"; a whole Run ID does not need every daemon to answer)");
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
            "failed to look up Run on local daemon: GetRun failed: code: 'Internal error', message: \"boom\" (the local "
            "daemon could not be asked for Run \"" + id + "\", which no daemon that answered has)");
}

// One saved profile in each state against each selection of a Run or
// Device that the local daemon has: a whole Run ID is served whatever the
// profile's daemon does, with a warning naming it; a prefix needs every
// daemon's answer and its failure names the profile.
TEST_F(ResolutionTest, ASelectionOfTheLocalDaemonAgainstEachProfileState) {
  const std::string id = "abc" + hex_id('1', 29);
  v1::GetRunResponse found;
  *found.mutable_run() = run(id, 2);
  enum class State { none, offline, revoked, online };
  const std::string refused = "transport error: connection refused";
  const std::string unauthenticated =
      "paired daemon ListDevices failed: ListDevices failed: code: 'The request does not have valid authentication "
      "credentials', message: \"unknown credential\"";
  const std::string asked = " could not be asked for Run ";
  struct Case {
    State state;
    KivContext context;
    std::string failure;  // empty: served by the local daemon
    std::vector<std::string> warnings;
  };
  const KivContext whole = context_of(std::nullopt, std::nullopt, id);
  const KivContext prefix = context_of(std::nullopt, std::nullopt, "abc");
  const KivContext by_name = context_of(std::nullopt, "box", std::nullopt);
  const KivContext by_id = context_of("bb", std::nullopt, std::nullopt);
  const KivContext paired_device = context_of(std::nullopt, "far", std::nullopt);
  const std::string prefix_note = " (paired profile \"p1\"" + asked + "\"abc\"; a whole Run ID does not need every daemon to answer)";
  const std::vector<Case> cases = {
      {State::none, whole, "", {}},
      {State::none, prefix, "", {}},
      {State::none, by_name, "", {}},
      {State::none, by_id, "", {}},
      {State::none, paired_device,
       "Device selection does not match the local daemon or a paired Device profile: the local daemon at " + kLocal +
           " has Device \"box\" (bbbbbbbbbbbb); no paired Device profile is saved in <store>",
       {}},
      {State::offline, whole, "",
       {"paired profile \"p1\"" + asked + "\"" + id + "\" (failed to connect to paired KIV API server: " + refused +
        "); the Run is on the local daemon"}},
      {State::offline, prefix, "failed to connect to paired KIV API server: " + refused + prefix_note, {}},
      {State::offline, by_name, "", {}},
      {State::offline, by_id, "", {}},
      {State::offline, paired_device, "failed to connect to paired KIV API server: " + refused + " (paired profile \"p1\")", {}},
      {State::revoked, whole, "",
       {"paired profile \"p1\"" + asked + "\"" + id + "\" (" + unauthenticated + "); the Run is on the local daemon"}},
      {State::revoked, prefix, unauthenticated + prefix_note, {}},
      {State::revoked, by_name, "", {}},
      {State::revoked, by_id, "", {}},
      {State::revoked, paired_device, unauthenticated + " (paired profile \"p1\")", {}},
      {State::online, whole, "", {}},
      {State::online, prefix, "", {}},
      {State::online, by_name, "", {}},
      {State::online, by_id, "", {}},
      {State::online, paired_device, "", {}},
  };
  for (const auto& c : cases) {
    local()
        .on("ListDevices", devices_response({device(kBox, "box", true)}))
        .on("GetRun", found)
        .on("ListRuns", runs_response({run(id, 2)}));
    if (c.state != State::none) {
      FakeDaemon& far = paired("p1", kPaired, "far", kPairedUri);
      if (c.state == State::offline) far.refuse = refused;
      if (c.state == State::revoked) far.fail("ListDevices", kiv::error::code::Unauthenticated, "unknown credential");
      if (c.state == State::online)
        far.on("ListDevices", devices_response({device(kPaired, "far")}))
            .fail("GetRun", kiv::error::code::NotFound, "unknown Run")
            .on("ListRuns", runs_response({}));
    }
    const std::string what = std::to_string(static_cast<int>(c.state)) + " " + c.context.run_id.value_or("") +
                             c.context.device_name.value_or("") + c.context.device_id.value_or("");
    auto client = Client::from_context(connector(), c.context);
    if (!c.failure.empty()) {
      std::string expected = c.failure;
      if (auto at = expected.find("<store>"); at != std::string::npos)
        expected.replace(at, 7, (dir_ / "device-profiles.json").string());
      EXPECT_EQ(failure(client), expected) << what;
    } else {
      ASSERT_TRUE(client) << what << ": " << client.error().to_string();
      EXPECT_EQ(client->context()->daemon_endpoint, c.context.device_name == "far" ? kPairedUri + "/" : kLocal) << what;
      EXPECT_EQ(client->warnings(), c.warnings) << what;
    }
    TearDown();
    SetUp();
  }
}

// A whole Run ID on no daemon that answered is not "not found": the
// failure is the first unasked daemon's, naming every one.
TEST_F(ResolutionTest, AWholeRunIdOnNoDaemonThatAnsweredNamesThoseNotAsked) {
  const std::string id = "abc" + hex_id('1', 29);
  local().fail("GetRun", kiv::error::code::Unavailable, "down");
  paired("p1", kPaired, "far", kPairedUri).refuse = "transport error: connection refused";
  v1::GetRunResponse found;
  *found.mutable_run() = run(id, 2);
  paired("p2", hex_id('d'), "near", "http://127.0.0.1:10")
      .on("ListDevices", devices_response({device(hex_id('d'), "near")}))
      .fail("GetRun", kiv::error::code::NotFound, "unknown Run");
  EXPECT_EQ(failure(Client::from_context(connector(), context_of(std::nullopt, std::nullopt, id))),
            "failed to look up Run on local daemon: GetRun failed: code: 'The service is currently unavailable', message: "
            "\"down\" (the local daemon, paired profile \"p1\" could not be asked for Run \"" + id +
                "\", which no daemon that answered has)");

  // The Run on the one daemon that answers is served, with a warning for each other.
  fake_->daemon("http://127.0.0.1:10").answers["GetRun"].clear();
  fake_->daemon("http://127.0.0.1:10").on("GetRun", found);
  auto client = Client::from_context(connector(), context_of(std::nullopt, std::nullopt, id));
  ASSERT_TRUE(client) << client.error().to_string();
  EXPECT_EQ(client->context()->config_profile, "p2");
  ASSERT_EQ(client->warnings().size(), 2u);
  EXPECT_EQ(client->warnings()[0].rfind("the local daemon could not be asked for Run \"" + id + "\" (failed to look up Run", 0),
            0u)
      << client->warnings()[0];
  EXPECT_EQ(client->warnings()[1], "paired profile \"p1\" could not be asked for Run \"" + id +
                                       "\" (failed to connect to paired KIV API server: transport error: connection "
                                       "refused); the Run is on paired profile \"p2\"");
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
  // What was looked at: the local daemon's Devices and each profile's.
  const std::string looked_at = "Device selection does not match the local daemon or a paired Device profile: the "
                                "local daemon at unix:///local.sock has Device \"box\" (bbbbbbbbbbbb); paired "
                                "profile \"p1\" has Device \"box\" (cccccccccccc)";
  EXPECT_EQ(failure(Client::from_context(connector(), context_of("cd", std::nullopt, std::nullopt))), looked_at);
  // A profile's name is not a Device's: the error says which Device it is for.
  EXPECT_EQ(failure(Client::from_context(connector(), context_of(std::nullopt, "p1", std::nullopt))),
            looked_at + " (--device takes a Device's name: profile \"p1\" is for Device \"box\")");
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
  // A daemon that answers it is shutting down is where the descriptor says.
  local().answers.clear();
  local().fail("ListDevices", kiv::error::code::Unavailable, kiv::error::kDaemonShuttingDown);
  EXPECT_EQ(failure(Client::from_context(connector(), context_of(std::nullopt, "box", std::nullopt))),
            "local daemon ListDevices failed: ListDevices failed: code: 'The service is currently unavailable', message: "
            "\"the KIV daemon is shutting down\" (endpoint " +
                kLocal + " from the discovery descriptor " + (dir_ / "api-server.json").string() + ")");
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
