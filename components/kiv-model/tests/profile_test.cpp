#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kiv/profile.hpp"
#include "terminal_in_place.hpp"

namespace kiv::profile {
namespace {

const std::string kAb = [] { std::string s; for (int k = 0; k < 32; ++k) s += "ab"; return s; }();
const std::string kCd = [] { std::string s; for (int k = 0; k < 32; ++k) s += "cd"; return s; }();

std::string golden() {
  std::ifstream in(KIV_TEST_DATA_DIR "/profiles-golden.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ProfileDocumentTest, WrittenFormMatchesTheGoldenFile) {
  ConfigDocument document;
  document.profiles["n1"] = {kCd, "", "http://127.0.0.1:9/", "c"};
  document.profiles["a\"b"] = {kAb, "caf\xc3\xa9\n\t\x01\x7f", "http://h:1", "s3cret"};
  EXPECT_EQ(write_form(document), golden());
  EXPECT_EQ(write_form(ConfigDocument{}), "{\n  \"profiles\": {}\n}\n");
  auto read_back = parse_document(golden(), "p.json");
  ASSERT_TRUE(read_back) << read_back.error().to_string();
  EXPECT_EQ(write_form(read_back.value()), golden());
}

TEST(ProfileDocumentTest, ReadingRules) {
  const std::string profile = R"({"device_id":"x","device_name":"","endpoint":"e","device_credential":"c"})";
  auto later_wins = parse_document(R"({"profiles":{"a":)" + profile + R"(,"a":{"device_id":"y","device_name":"n","endpoint":"e","device_credential":"c","extra":1}},"more":2})", "p.json");
  ASSERT_TRUE(later_wins) << later_wins.error().to_string();
  EXPECT_EQ(later_wins->profiles.at("a").device_id, "y");

  const std::pair<std::string, std::string> refused[] = {
      {"", "config profile store p.json is not valid JSON: EOF while parsing a value at line 1 column 0"},
      {"{}", "config profile store p.json is not valid JSON: missing field `profiles` at line 1 column 2"},
      {R"({"profiles":{"a":{"device_id":"x","endpoint":"e","device_credential":"c"}}})", "missing field `device_name`"},
      {R"({"profiles":{"a":{"device_id":"x","device_id":"x","device_name":"","endpoint":"e","device_credential":"c"}}})",
       "duplicate field `device_id`"},
      {R"({"profiles":{},"profiles":{}})", "duplicate field `profiles`"},
      {R"({"profiles":{"a":{"device_id":1,"device_name":"","endpoint":"e","device_credential":"c"}}})",
       "invalid type: integer `1`, expected a string"},
  };
  for (const auto& [text, message] : refused) {
    auto parsed = parse_document(text, "p.json");
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().kind(), ProfileError::Kind::InvalidJson);
    EXPECT_NE(parsed.error().to_string().find(message), std::string::npos) << parsed.error().to_string();
  }
}

TEST(ProfileValidationTest, RemoteEndpoints) {
  EXPECT_EQ(validate_remote_endpoint("http://h:1")->to_string(), "http://h:1/");
  EXPECT_EQ(validate_remote_endpoint("http://h:1/")->to_string(), "http://h:1/");
  EXPECT_EQ(validate_remote_endpoint("HTTP://Host")->authority(), "Host");
  for (std::string text : {"http://h:1/api", "http://h:1?", "http://h:1/?x=1", "https://h:1", "h:1", "http://", "",
                           "http://h:1#f", "http://h:x", " http://h:1"}) {
    auto refused = validate_remote_endpoint(text);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error().to_string(),
              "paired endpoint must be an http URI with an authority and no path or query: \"" + text + "\"");
  }
}

TEST(ProfileValidationTest, InputChecksInOrder) {
  const std::string ok_endpoint = "http://h:1";
  struct Case {
    std::string name;
    DeviceProfileInput input;
    const char* message;
  };
  const Case cases[] = {
      {" ", {"", "", "", ""}, "profile field config_profile must not be empty"},
      {"n", {" \u3000", "", "", ""}, "profile field device_id must not be empty"},
      {"n", {kAb.substr(1), "", "", ""}, "Device ID must be exactly 64 hexadecimal characters"},
      {"n", {kAb, "", "", " "}, "profile field device_credential must not be empty"},
      {"n", {kAb, "", ok_endpoint, "line\nbreak"}, "profile field device_credential holds a line break or another control character"},
      {"n", {kAb, "", ok_endpoint, "tab\t"}, "profile field device_credential holds a line break or another control character"},
      {"n", {kAb, "", ok_endpoint, "del\x7f"}, "profile field device_credential holds a line break or another control character"},
      {"n", {kAb, "", ok_endpoint, "caf\u00e9"},
       "profile field device_credential holds a character outside ASCII, which a request header cannot carry"},
      {"n", {kAb, "", "ftp://h", "c"}, "paired endpoint must be an http URI with an authority and no path or query: \"ftp://h\""},
      {"n", {kAb, "", "http://user:secret@h:1", "c"},
       "paired endpoint must not hold user information (\"user:password@\"): listings show the endpoint"},
  };
  for (const auto& c : cases) {
    auto checked = validate_profile_input(c.name, c.input);
    ASSERT_FALSE(checked) << c.message;
    EXPECT_EQ(checked.error().to_string(), c.message);
  }
  EXPECT_TRUE(validate_profile_input("n", {kAb, "", ok_endpoint, "c"}));
  EXPECT_TRUE(validate_profile_input("n", {kAb, "", ok_endpoint, "a credential with spaces"}));
}

TEST(ProfileValidationTest, DuplicateDeviceIdsNameTheFirstGroup) {
  ConfigDocument document;
  document.profiles["z"] = {kCd, "", "", ""};
  document.profiles["b"] = {kAb, "", "", ""};
  document.profiles["a"] = {kAb, "", "", ""};
  document.profiles["y"] = {kCd, "", "", ""};
  EXPECT_EQ(validate_unique_device_ids(document).error().to_string(),
            "canonical Device ID \"" + kAb + "\" is assigned to more than one config profile: a, b");
}

// A terminal at the store's lock is refused, and a session leader with no
// terminal (an MCP server, say) does not take it as its controlling terminal.
TEST(ProfileStoreTest, ATerminalAtTheLockIsRefusedAndNotTakenAsTheControllingTerminal) {
  std::string folder = (std::filesystem::temp_directory_path() / "kiv-profile-test-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::filesystem::path store = std::filesystem::path(folder) / "profiles.json";
  {
    kiv::testing::TerminalInPlace terminal;
    if (terminal.plant_at(std::filesystem::path(folder) / "profiles.lock")) {
      EXPECT_EQ(kiv::testing::in_a_session_without_terminal([&]() -> std::string {
                  auto created = ProfileStore(store).create("n", {kAb, "", "http://127.0.0.1:9/", "c"});
                  if (created) return "created";
                  const std::string refusal = "failed to write profile mutation lock " +
                                              (std::filesystem::path(folder) / "profiles.lock").string() +
                                              ": it is not a regular file";
                  return created.error().to_string() == refusal ? "" : created.error().to_string();
                }),
                "");
      EXPECT_FALSE(std::filesystem::exists(store));
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kiv::profile
