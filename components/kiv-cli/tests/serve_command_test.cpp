#include <gtest/gtest.h>

#include "kiv/cli/commands/serve.hpp"
#include "kiv/cli/root_args.hpp"

namespace kiv::cli::commands::api_server {
namespace {

using Kind = kiv::network::LaunchListener::Kind;

TEST(ApiServerServe, ChoosesOneListenerCheckingRemoteListenFirst) {
  struct Case {
    std::vector<std::string> flags;
    std::string expected;  // kind host port path, or the error
  };
  const std::vector<Case> cases = {
      {{}, "loopback 127.0.0.1 9847 "},
      {{"--host", "localhost", "--port", "0"}, "loopback localhost 0 "},
      {{"--unix-socket", ".kiv/kiv.sock"}, "unix  0 /work/.kiv/kiv.sock"},
      {{"--unix-socket", "/run/k.sock"}, "unix  0 /run/k.sock"},
      {{"--remote-listen", "0.0.0.0"}, "--remote-listen requires --pairing-store"},
      {{"--remote-listen", "0.0.0.0", "--pairing-store", "p.json", "--unix-socket", "s"},
       "--remote-listen conflicts with --unix-socket"},
      {{"--remote-listen", "0.0.0.0", "--pairing-store", "p.json", "--port", "9000"}, "remote 0.0.0.0 9000 "},
      {{"--remote-listen", "::1", "--pairing-store", "p.json", "--host", "127.0.0.2"}, "remote ::1 9847 "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = {"kiv", "api-server", "serve"};
    words.insert(words.end(), c.flags.begin(), c.flags.end());
    auto parsed = kiv::cli::RootArgs::try_parse_from(words);
    ASSERT_TRUE(parsed.ok()) << c.expected;
    const auto& matches = *parsed->command->matches.subcommand_matches();
    auto listener = listener_of(ApiServerServeArgs::from_matches(matches), "/work");
    std::string shown;
    if (!listener) {
      shown = listener.error();
    } else {
      const char* kind = listener->kind == Kind::loopback ? "loopback" : listener->kind == Kind::remote ? "remote" : "unix";
      shown = std::string(kind) + " " + listener->host + " " + std::to_string(listener->port) + " " + listener->path;
    }
    EXPECT_EQ(shown, c.expected);
  }
}

}  // namespace
}  // namespace kiv::cli::commands::api_server
