#pragma once
// The versioned coverage document: {"schema":"kiv.scan.coverage.v1",
// "coverage":{...}}, members in declared order.

#include <string_view>

#include "kiv/base/json.hpp"
#include "kiv/scan/coverage.hpp"

namespace kiv::scan {

inline constexpr std::string_view kScanCoverageSchema = "kiv.scan.coverage.v1";

struct ScanCoverageArtifact {
  CoverageView coverage;
};

void to_json(kiv::base::Json& out, const ScanCoverageArtifact& artifact);

}  // namespace kiv::scan
