#include <gtest/gtest.h>

#include "kiv/cli/commands/devices.hpp"

namespace kiv::cli::commands::devices {
namespace {

using kiv::network::DeviceListing;
using kiv::network::DeviceRecord;
using kiv::network::ObservationRecord;

const std::string kId = "0a1b2c3d4e5f" + std::string(52, '9');

DeviceRecord box() { return DeviceRecord{kId, "kivbox", 1, true, {{"kiv.dev/platform", "DEVICE_PLATFORM_LINUX"}}}; }

TEST(DeviceOutput, RowsAndCells) {
  const kiv::cli_common::TableOptions options;
  EXPECT_EQ(DeviceTableRow::cells(device_table_row(box(), "online"), options),
            (std::vector<std::string>{"0a1b2c3d4e5f", "kivbox", "linux", "true", "online", "-"}));
  DeviceRecord odd{"0a-1b", "", 9, false, {}};
  EXPECT_EQ(DeviceTableRow::cells(device_table_row(odd, "online"), options),
            (std::vector<std::string>{"0a1b", "-", "unspecified", "false", "online", "-"}));

  ObservationRecord dead{"a-dead", kId, "", "http://127.0.0.1:1/", "offline", std::nullopt};
  EXPECT_EQ(DeviceTableRow::cells(configured_device_table_row(dead), options),
            (std::vector<std::string>{"0a1b2c3d4e5f", "-", "-", "false", "offline", "a-dead"}));
  ObservationRecord saved_name = dead;
  saved_name.configured_name = "saved";
  saved_name.observed = DeviceRecord{kId, "", 2, true, {}};
  EXPECT_EQ(DeviceTableRow::cells(configured_device_table_row(saved_name), options),
            (std::vector<std::string>{"0a1b2c3d4e5f", "saved", "macos", "false", "offline", "a-dead"}));
  saved_name.observed->name = "reported";
  EXPECT_EQ(DeviceTableRow::cells(configured_device_table_row(saved_name), options)[1], "reported");
}

TEST(DeviceOutput, JsonObjectsListTheirKeysSorted) {
  DeviceRecord labelled = box();
  labelled.labels = {{"z", "1"}, {"a", "2"}};
  EXPECT_EQ(kiv::base::to_json_compact(device_json(labelled)),
            R"({"device_id":")" + kId + R"(","labels":{"a":"2","z":"1"},"local":true,"name":"kivbox","platform":"DEVICE_PLATFORM_LINUX"})");
  ObservationRecord dead{"a-dead", kId, "", "http://127.0.0.1:1/", "offline", std::nullopt};
  EXPECT_EQ(kiv::base::to_json_compact(configured_device_json(dead)),
            R"({"config_profile":"a-dead","device_id":")" + kId +
                R"(","endpoint":"http://127.0.0.1:1/","labels":null,"local":false,"name":"","platform":null,)"
                R"("source":"configured_profile","status":"offline"})");
}

TEST(DeviceOutput, ListingTextAndJson) {
  EXPECT_EQ(listing_text({}, false), "DEVICE ID  NAME  PLATFORM  LOCAL  STATUS  PROFILE\n(no devices)\n");
  EXPECT_EQ(listing_text({}, true), "[]\n");
  DeviceListing listing;
  listing.devices = {box()};
  listing.observations = {ObservationRecord{"b-far", std::string(64, 'f'), "far", "http://127.0.0.1:2/", "unauthorized", std::nullopt}};
  EXPECT_EQ(listing_text(listing, false),
            "DEVICE ID     NAME    PLATFORM  LOCAL  STATUS        PROFILE\n"
            "0a1b2c3d4e5f  kivbox  linux     true   online        -\n"
            "ffffffffffff  far     -         false  unauthorized  b-far\n");
  listing.observations.clear();
  EXPECT_EQ(listing_text(listing, true), "[\n  {\n    \"device_id\": \"" + kId +
                                             "\",\n    \"labels\": {\n      \"kiv.dev/platform\": \"DEVICE_PLATFORM_LINUX\"\n"
                                             "    },\n    \"local\": true,\n    \"name\": \"kivbox\",\n    \"platform\": "
                                             "\"DEVICE_PLATFORM_LINUX\",\n    \"source\": \"daemon\",\n    \"status\": \"online\"\n  }\n]\n");
}

}  // namespace
}  // namespace kiv::cli::commands::devices
