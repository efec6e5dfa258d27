#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>

#include "kiv/network/client_entries.hpp"
#include "kiv/network/family_entries.hpp"
#include "kiv/network/host_entries.hpp"
#include "kiv/network/module.hpp"
#include "kiv/network/runner_entries.hpp"

namespace {

using kiv::network::load_network_module;

TEST(NetworkModule, IsLookedForBesideTheProgramThenInTheBuildTree) {
  auto candidates = kiv::network::network_module_candidates();
  ASSERT_FALSE(candidates.empty());
  EXPECT_TRUE(candidates.front().ends_with("/lib/kiv/libkiv-network.so")) << candidates.front();
  EXPECT_EQ(candidates.back(), KIV_NETWORK_MODULE_BUILD_PATH);
}

TEST(NetworkModule, TheBuiltModuleGivesTheHostSectionOnNghttp2) {
  auto table = kiv::network::network_module();
  ASSERT_TRUE(table.ok()) << table.error().message;
  EXPECT_EQ((*table)->version, kiv::network::kNetworkModuleVersion);
  ASSERT_NE((*table)->host, nullptr);
  EXPECT_TRUE(std::string((*table)->host->http2_library()).starts_with("nghttp2/"));
  // Loaded once: the same table again.
  EXPECT_EQ(*kiv::network::network_module(), *table);
}

TEST(NetworkModule, TheClientSectionReadsDaemonEndpoints) {
  auto table = kiv::network::network_module();
  ASSERT_TRUE(table.ok()) << table.error().message;
  ASSERT_NE((*table)->client, nullptr);
  auto canonical = (*table)->client->parse_endpoint("HTTP://LocalHost:9847/");
  ASSERT_TRUE(canonical.ok());
  EXPECT_EQ(canonical.value(), "http://LocalHost:9847");
  auto refused = (*table)->client->parse_endpoint("127.0.0.1:9847");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "unsupported KIV API endpoint scheme: ");
}

TEST(NetworkModule, TheRunnerSectionServesTheLocalDriver) {
  auto table = kiv::network::network_module();
  ASSERT_TRUE(table.ok()) << table.error().message;
  ASSERT_NE((*table)->runner, nullptr);
  EXPECT_NE((*table)->runner->serve_local_driver, nullptr);
}

TEST(NetworkModule, TheFamilySectionAnswersPlainRecordsAcrossTheBoundary) {
  auto table = kiv::network::network_module();
  ASSERT_TRUE(table.ok()) << table.error().message;
  ASSERT_NE((*table)->family, nullptr);
  ::setenv("KIV_DISCOVERY_FILE", "/nonexistent/kiv-network-test/api-server.json", 1);
  ::unsetenv("KIV_ENDPOINT");
  auto runs = (*table)->family->run_list({}, std::nullopt);
  ASSERT_TRUE(runs.ok()) << runs.error();
  EXPECT_FALSE(runs.value());
  auto refused = (*table)->family->run_get({}, std::nullopt, "ab");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "no KIV daemon was discovered (no discovery descriptor /nonexistent/kiv-network-test/api-server.json; "
            "`kiv serve` starts one)");
  ::unsetenv("KIV_DISCOVERY_FILE");
}

TEST(NetworkModule, EveryPathTriedIsNamedWhenNoneLoads) {
  auto table = load_network_module({"/nonexistent/a/libkiv-network.so", "/nonexistent/b/libkiv-network.so"});
  ASSERT_FALSE(table.ok());
  EXPECT_EQ(table.error().kind, kiv::platform::ErrorKind::unavailable);
  EXPECT_NE(table.error().message.find("cannot load the network module (/nonexistent/a/libkiv-network.so: "),
            std::string::npos)
      << table.error().message;
  EXPECT_NE(table.error().message.find("; /nonexistent/b/libkiv-network.so: "), std::string::npos);
  EXPECT_TRUE(table.error().recovery_hint.starts_with(
      "reinstall kiv so that lib/kiv/libkiv-network.so sits beside its bin folder"))
      << table.error().recovery_hint;
}

TEST(NetworkModule, ALibraryWithoutTheEntryIsRefused) {
  // The C library is loaded already and certainly has no such function.
  Dl_info libc{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::malloc), &libc), 0);
  auto table = load_network_module({libc.dli_fname});
  ASSERT_FALSE(table.ok());
  EXPECT_NE(table.error().message.find("kiv_network_module"), std::string::npos) << table.error().message;
}

}  // namespace
