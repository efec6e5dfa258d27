#pragma once
// The trace store interface the tracing worker writes through.

#include <ostream>
#include <string>
#include <string_view>

#include "kiv/base/result.hpp"
#include "kiv/tracing/artifact.hpp"
#include "kiv/tracing/record.hpp"
#include "kiv/tracing/value.hpp"

namespace kiv::tracing {

struct StoreError {
  ErrorCode code;

  // "tracing store failed: {code}".
  std::string to_string() const { return "tracing store failed: " + code.str(); }
  friend bool operator==(const StoreError&, const StoreError&) = default;
};
std::ostream& operator<<(std::ostream& out, const StoreError& error);

inline StoreError store_error(std::string_view code) { return StoreError{ErrorCode(code)}; }

// Called by the tracing worker only, one operation at a time.
class TracingStore {
 public:
  virtual ~TracingStore() = default;
  virtual base::Status<StoreError> write(const TraceRecord& record) = 0;
  virtual base::Result<ArtifactMetadata, StoreError> write_artifact(ArtifactRequest request) = 0;
  virtual base::Status<StoreError> flush() = 0;
};

}  // namespace kiv::tracing
