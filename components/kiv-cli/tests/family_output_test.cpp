// Rows, JSON objects and tables of `kiv run` and `kiv runner`.
#include <gtest/gtest.h>

#include "kiv/cli/commands/run.hpp"
#include "kiv/cli/commands/runner.hpp"

namespace kiv::cli::commands {
namespace {

using kiv::network::RunnerClassRecord;
using kiv::network::RunnerRecord;
using kiv::network::RunRecord;

const std::string kRun = "0a1b2c3d4e5f" + std::string(20, '7');
const std::string kDevice = "d0d1d2d3d4d5" + std::string(52, '9');
const std::string kRunner = "fe" + std::string(62, '1');

RunRecord three_devices() {
  return RunRecord{kRun, 2, {kDevice, std::string(64, 'a'), std::string(64, 'b')}, {}, kiv::network::TimeRecord{17, 5}};
}

RunnerRecord bare_runner() { return RunnerRecord{kRunner, kDevice, "kiv.core.local", {}, 3, 2, std::nullopt, 0}; }

TEST(RunOutput, RowsJoinShortDeviceIdsAndLowerThePhase) {
  const kiv::cli_common::TableOptions options;
  EXPECT_EQ(run::RunTableRow::cells(run::run_table_row(three_devices()), options),
            (std::vector<std::string>{"0a1b2c3d4e5f", "running", "d0d1d2d3d4d5,aaaaaaaaaaaa,bbbbbbbbbbbb"}));
  RunRecord odd{kRun, 9, {}, {}, std::nullopt};
  EXPECT_EQ(run::RunTableRow::cells(run::run_table_row(odd), options),
            (std::vector<std::string>{"0a1b2c3d4e5f", "unspecified", ""}));
}

TEST(RunOutput, JsonObjectsAndPrintedForms) {
  RunRecord labelled = three_devices();
  labelled.device_ids = {kDevice};
  labelled.labels = {{"b", "2"}, {"a", "1"}};
  EXPECT_EQ(run::run_text(labelled, true),
            "{\n  \"created_at\": {\n    \"nanos\": 5,\n    \"seconds\": 17\n  },\n  \"device_ids\": [\n    \"" + kDevice +
                "\"\n  ],\n  \"labels\": {\n    \"a\": \"1\",\n    \"b\": \"2\"\n  },\n  \"phase\": \"RUN_PHASE_RUNNING\",\n"
                "  \"run_id\": \"" +
                kRun + "\"\n}\n");
  RunRecord bare{kRun, 5, {}, {}, std::nullopt};
  EXPECT_EQ(kiv::base::to_json_compact(run::run_json(bare)),
            R"({"created_at":null,"device_ids":[],"labels":{},"phase":"RUN_PHASE_CANCELED","run_id":")" + kRun + "\"}");
  // One row, no note; an empty list shows the note; "[]" in JSON.
  EXPECT_EQ(run::run_text(bare, false), "RUN ID        PHASE     DEVICE IDS\n0a1b2c3d4e5f  canceled\n");
  EXPECT_EQ(run::runs_text({}, false), "RUN ID  PHASE  DEVICE IDS\n(no runs)\n");
  EXPECT_EQ(run::runs_text({}, true), "[]\n");
}

TEST(RunnerOutput, RowsShowDashesForWhatIsMissing) {
  const kiv::cli_common::TableOptions options;
  EXPECT_EQ(runner::RunnerTableRow::cells(runner::runner_table_row(bare_runner()), options),
            (std::vector<std::string>{"fe1111111111", "kiv.core.local", "ready", "-", "d0d1d2d3d4d5", "unless-shutdown",
                                      "0"}));
  RunnerRecord busy = bare_runner();
  busy.process_id = 4242;
  busy.active_operations = 7;
  busy.phase = 9;
  busy.lifecycle = 2;
  EXPECT_EQ(runner::RunnerTableRow::cells(runner::runner_table_row(busy), options),
            (std::vector<std::string>{"fe1111111111", "kiv.core.local", "unspecified", "4242", "d0d1d2d3d4d5",
                                      "unless-idle", "7"}));

  RunnerClassRecord anywhere{"kiv.core.local", std::nullopt, "Local desktop", {1, 2, 3}, true};
  EXPECT_EQ(runner::RunnerClassTableRow::cells(runner::runner_class_table_row(anywhere), options),
            (std::vector<std::string>{"kiv.core.local", "Local desktop", "true", "-",
                                      "ephemeral,unless-idle,unless-shutdown"}));
}

TEST(RunnerOutput, JsonObjectsListTheirKeysSorted) {
  RunnerRecord labelled = bare_runner();
  labelled.labels = {{"b", "2"}, {"a", "1"}};
  EXPECT_EQ(kiv::base::to_json_compact(runner::runner_json(labelled)),
            R"({"device_id":")" + kDevice +
                R"(","labels":{"a":"1","b":"2"},"phase":"RUNNER_PHASE_READY","process_id":0,"runner_class":"kiv.core.local","runner_id":")" +
                kRunner + "\"}");
  RunnerClassRecord anywhere{"kiv.core.local", std::nullopt, "Local", {1, 2, 3}, false};
  EXPECT_EQ(kiv::base::to_json_compact(runner::runner_class_json(anywhere)),
            R"({"available":false,"device_id":null,"display_name":"Local","runner_class":"kiv.core.local","supported_lifecycles":["RUNNER_LIFECYCLE_EPHEMERAL","RUNNER_LIFECYCLE_UNLESS_IDLE","RUNNER_LIFECYCLE_UNLESS_SHUTDOWN"]})");
  EXPECT_EQ(runner::lifecycle_name(2, false), "unless-idle");
  EXPECT_EQ(runner::lifecycle_name(2, true), "RUNNER_LIFECYCLE_UNLESS_IDLE");
}

TEST(RunnerOutput, EmptyListsShowTheirNotes) {
  EXPECT_EQ(runner::runners_text({}, false),
            "RUNNER ID  CLASS  PHASE  PID  DEVICE ID  LIFECYCLE  OPERATIONS\n(no runners)\n");
  EXPECT_EQ(runner::runner_classes_text({}, false), "CLASS  NAME  AVAILABLE  DEVICE ID  LIFECYCLES\n(no runner classes)\n");
  EXPECT_EQ(runner::runners_text({}, true), "[]\n");
  EXPECT_EQ(runner::runner_classes_text({}, true), "[]\n");
}

}  // namespace
}  // namespace kiv::cli::commands
