// Human approval through polkit, end to end: the probe asks as the user
// nobody, inside a private mount namespace with a system bus, polkitd and a
// text authentication agent of the test's own (see polkit_session.sh).

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <string>

#include "x_desktop.hpp"

namespace kiv::driver_macos::native {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kSources = fs::path(KIV_DRIVER_MACOS_SOURCE_DIR).parent_path();
const fs::path kSession = kSources / "kiv-platform-linux/tests/polkit_session.sh";
const fs::path kActions = kSources / "kiv-platform-linux/share/polkit-1/actions";

constexpr const char* kUnavailableHint = "enable device-owner authentication for this macOS session and retry";
constexpr const char* kDeclinedHint = "invoke the command again and approve the system prompt to continue";

// The session's programs that are not installed (scripts/packages.txt installs them), or "".
std::string missing_tools() {
  std::string missing;
  for (const char* tool : {"/usr/lib/polkit-1/polkitd", "/usr/bin/pkttyagent", "/usr/bin/dbus-daemon",
                           "/usr/bin/unshare", "/usr/bin/setpriv", "/usr/bin/script", "/usr/bin/gdbus"}) {
    if (!fs::exists(tool)) missing += std::string(missing.empty() ? "" : ", ") + tool;
  }
  return missing;
}

// Why this machine cannot host the session, or "" when it can.
std::string missing_prerequisite() {
  if (::geteuid() != 0) return "the polkit session needs root for its private mount namespace";
  if (std::system("unshare -m true 2>/dev/null") != 0) return "this machine refuses private mount namespaces";
  return "";
}

// Everything `command` prints, standard error included.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* child = ::popen((command + " 2>&1").c_str(), "r")) {
    std::array<char, 4096> buffer{};
    while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), child)) out.append(buffer.data(), got);
    ::pclose(child);
  }
  return out;
}

// The JSON object on the last line of `out`; null (and a failure) otherwise.
json last_json_line(const std::string& out) {
  auto last = out.find_last_of('\n', out.size() >= 2 ? out.size() - 2 : 0);
  auto answer = json::parse(out.substr(last == std::string::npos ? 0 : last + 1), nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) {
    ADD_FAILURE() << "output: " << out;
    return json();
  }
  return answer;
}

// The probe's answer in `scenario`, or null with the session's last words.
json approval_in(const std::string& scenario, const fs::path& actions, std::uint64_t timeout_ms,
                 const std::string& display = "", const std::string& reason = "Approve the test") {
  kiv::test::TempDirectory work;
  std::string on_display = display.empty() ? "" : "DISPLAY=" + display + " ";
  return last_json_line(output_of(on_display + "unshare -m bash '" + kSession.string() + "' '" + work.path().string() + "' '" +
                                   actions.string() + "' '" KIV_NATIVE_PROBE "' '" + scenario + "' " +
                                   std::to_string(timeout_ms) + " '" + json(reason).dump() + "'"));
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch()).count();
}

struct SessionCase {
  const char* name;
  const char* scenario;
  bool actions_installed;
  std::uint64_t timeout_ms;
  int status;
  const char* message;
  const char* hint;
};

void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }

class PolkitApproval : public ::testing::TestWithParam<SessionCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(missing_tools(), "") << "not installed (polkitd, dbus-daemon, libglib2.0-bin)";
    if (auto missing = missing_prerequisite(); !missing.empty()) GTEST_SKIP() << missing;
  }
};

TEST_P(PolkitApproval, AnswersWhatTheSessionAllows) {
  const auto& c = GetParam();
  kiv::test::TempDirectory empty;
  auto answer = approval_in(c.scenario, c.actions_installed ? kActions : empty.path(), c.timeout_ms);
  EXPECT_EQ(answer.value("status", -1), c.status);
  EXPECT_EQ(answer.value("approved_at_unix_ms", -1), 0);
  EXPECT_EQ(answer.value("mechanism", ""), "local_auth_device_owner_authentication");
  EXPECT_EQ(answer.value("error_message", ""), c.message);
  EXPECT_EQ(answer.value("recovery_hint", ""), c.hint);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, PolkitApproval,
    ::testing::Values(
        SessionCase{"no_polkitd", "no_polkitd", true, 5000, 3,
                    "polkit could not check the approval: The name org.freedesktop.PolicyKit1 was not provided by "
                    "any .service files",
                    kUnavailableHint},
        SessionCase{"no_installed_action", "no_agent", false, 5000, 3,
                    "polkit could not check the approval: Action org.kiv.human-approval is not registered",
                    kUnavailableHint},
        SessionCase{"no_agent", "no_agent", true, 5000, 3,
                    "no polkit authentication agent is available to ask the device owner", kUnavailableHint},
        SessionCase{"nobody_types", "silent_agent", true, 1000, 2, "timed out waiting for human approval",
                    "invoke the command again and approve before the timeout expires"},
        SessionCase{"zero_time_out", "silent_agent", true, 0, 2, "timed out waiting for human approval",
                    "invoke the command again and approve before the timeout expires"},
        SessionCase{"wrong_password", "password:wrong", true, 20000, 1, "human approval was not granted",
                    kDeclinedHint},
        SessionCase{"agent_input_ends", "dismiss", true, 20000, 1, "human approval was not granted", kDeclinedHint}),
    [](const auto& param) { return std::string(param.param.name); });

// Needs no namespace: the bus address simply leads nowhere. Root asks as
// nobody, since polkit would never ask about root.
TEST(PolkitApprovalWithoutSystemBus, IsUnavailableWithTheHint) {
  kiv::test::TempDirectory work;
  fs::permissions(work.path(), fs::perms::others_exec, fs::perm_options::add);  // so nobody finds no socket there
  std::string as_user = ::geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
  if (!as_user.empty() && std::system((as_user + "test -x '" KIV_NATIVE_PROBE "'").c_str()) != 0)
    GTEST_SKIP() << "nobody cannot reach the probe: a folder above the build is closed to other users";
  auto answer = last_json_line(output_of(as_user + "env DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + work.path().string() +
                                         "/no-bus '" KIV_NATIVE_PROBE "' request_human_approval "
                                         "'{\"reason\":\"\",\"timeout_ms\":0}'"));
  EXPECT_EQ(answer.value("status", -1), 3);
  EXPECT_EQ(answer.value("approved_at_unix_ms", -1), 0);
  EXPECT_EQ(answer.value("mechanism", ""), "local_auth_device_owner_authentication");
  EXPECT_EQ(answer.value("error_message", ""),
            "polkit is unavailable: Error initializing authority: Could not connect: No such file or directory");
  EXPECT_EQ(answer.value("recovery_hint", ""), kUnavailableHint);
}

struct NoticeCase {
  const char* name;
  std::string reason;
  std::string title;
};

void PrintTo(const NoticeCase& c, std::ostream* os) { *os << c.name; }

class PolkitApprovalNotices : public ::testing::TestWithParam<NoticeCase> {};

// While the agent asks, a window titled with the clean reason says what is
// to be approved; it is gone with the answer.
TEST_P(PolkitApprovalNotices, ShowTheReasonOnOneLineWhileTheOwnerIsAsked) {
  ASSERT_EQ(missing_tools(), "") << "not installed (polkitd, dbus-daemon, libglib2.0-bin)";
  if (auto missing = missing_prerequisite(); !missing.empty()) GTEST_SKIP() << missing;
  kiv::test::DesktopOptions bare;
  bare.window_manager = false;
  kiv::test::XDesktop desktop(bare);
  auto asking = std::async(std::launch::async, [&] {
    return approval_in("silent_agent", kActions, 4000, desktop.display(), GetParam().reason);
  });
  auto shown = [&] {
    return desktop.run({"xdotool", "search", "--name", "^" + GetParam().title + "$"}).exit_code == 0;
  };
  EXPECT_TRUE(kiv::test::eventually(shown, std::chrono::seconds(15)));
  EXPECT_EQ(asking.get().value("status", -1), 2);
  EXPECT_FALSE(shown());
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, PolkitApprovalNotices,
    ::testing::Values(NoticeCase{"empty", "", "KIV Approval: Approve one KIV candidate action."},
                      NoticeCase{"blank", " \t\n", "KIV Approval: Approve one KIV candidate action."},
                      NoticeCase{"line_breaks", "Send the\nmail", "KIV Approval: Send the mail"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(PolkitApprovalGranted, AnswersApprovedWithTheMomentAfterTheStart) {
  ASSERT_EQ(missing_tools(), "") << "not installed (polkitd, dbus-daemon, libglib2.0-bin)";
  if (auto missing = missing_prerequisite(); !missing.empty()) GTEST_SKIP() << missing;
  auto start = now_ms();
  auto answer = approval_in("password:secret", kActions, 20000);
  EXPECT_EQ(answer.value("status", -1), 0);
  EXPECT_GE(answer.value("approved_at_unix_ms", std::int64_t{0}), start);
  EXPECT_LE(answer.value("approved_at_unix_ms", std::int64_t{0}), now_ms());
  EXPECT_EQ(answer.value("mechanism", ""), "local_auth_device_owner_authentication");
  EXPECT_FALSE(answer.contains("error_message"));
  EXPECT_FALSE(answer.contains("recovery_hint"));
}

}  // namespace
}  // namespace kiv::driver_macos::native
