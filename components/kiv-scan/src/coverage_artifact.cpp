#include "kiv/scan/coverage_artifact.hpp"

namespace kiv::scan {

void to_json(kiv::base::Json& out, const ScanCoverageArtifact& artifact) {
  out = kiv::base::Json::object();
  out["schema"] = kScanCoverageSchema;
  out["coverage"] = artifact.coverage;
}

}  // namespace kiv::scan
