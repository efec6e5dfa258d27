// Arguments of the scan.* commands.

#include "arguments/namespace_arguments.hpp"
#include "arguments/record_codec.hpp"
#include "kiv/cli_invoke/args/scan_args.hpp"

namespace kiv::cli_invoke::arguments {

template <>
const RecordDescription<ScanFrameArgs>& record_description<ScanFrameArgs>() {
  using A = ScanFrameArgs;
  static const RecordDescription<A> description{
      {
          option(&A::fixture_dir, "fixture_dir", "Directory containing a single-frame scan fixture", "PATH"),
          option(&A::label, "label", "Human-readable label for this scan fixture invocation"),
      },
      "Examples:\n  kiv invoke scan.frame --fixture-dir fixtures/frame --label baseline"};
  return description;
}

template <>
const RecordDescription<ScanCoverageArgs>& record_description<ScanCoverageArgs>() {
  using A = ScanCoverageArgs;
  static const RecordDescription<A> description{
      {
          option(&A::fixture_dir, "fixture_dir",
                 "Directory containing a coverage scenario manifest; frame PNGs are resolved through its "
                 "frame_fixture cross-reference",
                 "PATH"),
      },
      "Examples:\n  kiv invoke scan.coverage --fixture-dir fixtures/coverage --json"};
  return description;
}

std::vector<CommandArguments> scan_arguments() {
  return {
      command_arguments<ScanFrameArgs>("scan.frame"),
      command_arguments<ScanCoverageArgs>("scan.coverage"),
  };
}

}  // namespace kiv::cli_invoke::arguments
