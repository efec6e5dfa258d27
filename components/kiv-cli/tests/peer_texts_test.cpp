// Names, labels and texts that come from a peer or a record reach the
// terminal with their control characters escaped, through every human-form
// printer; the JSON forms keep them exact.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/cli/commands/device_pairing.hpp"
#include "kiv/cli/commands/device_profiles.hpp"
#include "kiv/cli/commands/devices.hpp"
#include "kiv/cli/commands/run.hpp"
#include "kiv/cli/commands/runner.hpp"
#include "kiv/cli/verbosity.hpp"

namespace kiv::cli {
namespace {

using kiv::network::DeviceListing;
using kiv::network::DeviceRecord;
using kiv::network::EnrollmentRecord;
using kiv::network::ObservationRecord;
using kiv::network::RunnerClassRecord;
using kiv::network::RunnerRecord;
using kiv::network::RunRecord;

const std::string kId(64, 'a');

struct Hostile {
  const char* what;
  std::string text;
};

const std::vector<Hostile>& hostile_names() {
  static const std::vector<Hostile> names = {
      {"title, colour and overwrite", "\x1b]0;TITLE\x07\x1b[31mRED\x1b[0m\rfake"},
      {"bell", "ring\x07ring"},
      {"carriage return", "good\rbad"},
      {"NUL", std::string("nul\0here", 8)},
      {"DEL and C1 CSI", "del\x7f\u009b" "2J"},
      {"line break", "two\nlines"},
  };
  return names;
}

// Whether `text` holds a control character other than the line breaks that
// end its lines.
bool holds_raw_control(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') continue;
    if (c < 0x20 || c == 0x7f) return true;
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

struct Printer {
  const char* what;
  std::function<std::string(const std::string&)> print;
};

std::string error_line(const std::string& text) {
  testing::internal::CaptureStderr();
  exit_status(CommandResult(kiv::base::err(std::string("ListDevices failed: ") + text)));
  return testing::internal::GetCapturedStderr();
}

const std::vector<Printer>& printers() {
  namespace devices = commands::devices;
  static const std::vector<Printer> all = {
      {"devices list, a daemon's Device",
       [](const std::string& name) {
         DeviceListing listing;
         listing.devices = {DeviceRecord{kId, name, 1, true, {}}};
         return devices::listing_text(listing, false);
       }},
      {"devices list, a paired Device's reported name",
       [](const std::string& name) {
         DeviceListing listing;
         listing.observations = {ObservationRecord{"p", kId, "saved", "http://127.0.0.1:1/", "online",
                                                   DeviceRecord{kId, name, 1, true, {}}}};
         return devices::listing_text(listing, false);
       }},
      {"devices list, a profile's name and saved Device name",
       [](const std::string& name) {
         DeviceListing listing;
         listing.observations = {ObservationRecord{name, kId, name, "http://127.0.0.1:1/", "offline", std::nullopt}};
         return devices::listing_text(listing, false);
       }},
      {"devices get",
       [](const std::string& name) {
         return devices::table_text(
             std::vector<devices::DeviceTableRow>{devices::device_table_row(DeviceRecord{kId, name, 1, true, {}}, "online")},
             "(no device)");
       }},
      {"devices profiles list",
       [](const std::string& name) {
         return devices::table_text(
             std::vector<devices::DeviceProfileTableRow>{{name, "aaaaaaaaaaaa", name, "http://127.0.0.1:1/"}},
             "(no device profiles)");
       }},
      {"devices pair connect",
       [](const std::string& name) {
         return devices::enrollment_text(EnrollmentRecord{kId, name, "http://127.0.0.1:1", name, "/tmp/p" + name});
       }},
      {"devices pair connect, a Device without a name",
       [](const std::string& name) {
         return devices::enrollment_text(EnrollmentRecord{name + kId, "", "http://127.0.0.1:1", name, "/tmp/p"});
       }},
      {"run list and run get",
       [](const std::string& name) {
         RunRecord run{name + kId, 2, {name + kId}, {{name, name}}, std::nullopt};
         return commands::run::runs_text({run}, false) + commands::run::run_text(run, false);
       }},
      {"runner list",
       [](const std::string& name) {
         return commands::runner::runners_text({RunnerRecord{name + kId, kId, name, {}, 1, 2, 7, 0}}, false);
       }},
      {"runner classes",
       [](const std::string& name) {
         return commands::runner::runner_classes_text({RunnerClassRecord{name, kId, name, {1}, true}}, false);
       }},
      {"an error that quotes a peer's text", error_line},
  };
  return all;
}

TEST(PeerTexts, NoHumanFormPrinterPassesAControlRaw) {
  for (const Hostile& name : hostile_names()) {
    for (const Printer& printer : printers()) {
      SCOPED_TRACE(std::string(printer.what) + " / " + name.what);
      const std::string shown = printer.print(name.text);
      EXPECT_FALSE(holds_raw_control(shown)) << shown;
    }
  }
}

TEST(PeerTexts, EscapesAreVisibleAndLinesOfAnErrorStay) {
  DeviceListing listing;
  listing.devices = {DeviceRecord{kId, "\x1b]0;TITLE\x07\x1b[31mRED\x1b[0m\rfake", 1, true, {}}};
  EXPECT_NE(commands::devices::listing_text(listing, false)
                .find("\\u{1b}]0;TITLE\\u{7}\\u{1b}[31mRED\\u{1b}[0m\\rfake"),
            std::string::npos);
  EXPECT_EQ(error_line("first\x1b[2J\nsecond"), "error: ListDevices failed: first\\u{1b}[2J\nsecond\n");
}

TEST(PeerTexts, JsonFormsKeepTheTextExact) {
  const std::string name = "\x1b]0;TITLE\x07\rfake";
  DeviceListing listing;
  listing.devices = {DeviceRecord{kId, name, 1, true, {}}};
  auto parsed = kiv::base::parse_json_strict(commands::devices::listing_text(listing, true));
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value()[0]["name"].get<std::string>(), name);
  auto enrollment = commands::devices::enrollment_json(EnrollmentRecord{kId, name, "http://127.0.0.1:1", "p", "/tmp/p"});
  EXPECT_EQ(enrollment["device_name"].get<std::string>(), name);
}

}  // namespace
}  // namespace kiv::cli
