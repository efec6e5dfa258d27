#pragma once
// The trace store interface the tracing worker writes through.

#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "kiv/base/result.hpp"
#include "kiv/tracing/artifact.hpp"
#include "kiv/tracing/record.hpp"
#include "kiv/tracing/value.hpp"

namespace kiv::tracing {

struct StoreError {
  ErrorCode code;
  // What failed where, when the store knows: "{path}: {system's reason}".
  std::string detail;

  // "tracing store failed: {code}", then ": {detail}" when there is one.
  std::string to_string() const {
    std::string text = "tracing store failed: " + code.str();
    if (!detail.empty()) text += ": " + detail;
    return text;
  }
  friend bool operator==(const StoreError&, const StoreError&) = default;
};
std::ostream& operator<<(std::ostream& out, const StoreError& error);

inline StoreError store_error(std::string_view code, std::string detail = {}) {
  return StoreError{ErrorCode(code), std::move(detail)};
}

// Called by the tracing worker only, one operation at a time.
class TracingStore {
 public:
  virtual ~TracingStore() = default;
  virtual base::Status<StoreError> write(const TraceRecord& record) = 0;
  virtual base::Result<ArtifactMetadata, StoreError> write_artifact(ArtifactRequest request) = 0;
  virtual base::Status<StoreError> flush() = 0;
};

}  // namespace kiv::tracing
