#pragma once
// The coverage view of a sequence: one entry per tracked observation of the
// last frame, and whether the sequence is fully accounted for.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/scan/association.hpp"

namespace kiv::scan {

inline constexpr std::string_view kIncompleteReason = "open uncertainties or negative evidence remain";

struct CoverageEntry {
  std::string track_id;
  std::string last_seen_frame_id;
  std::uint32_t observation_count = 0;
  friend bool operator==(const CoverageEntry&, const CoverageEntry&) = default;
};

struct NegativeEvidence {
  std::string code;  // "no_new_observation"
  std::string after_frame_id;
  friend bool operator==(const NegativeEvidence&, const NegativeEvidence&) = default;
};

struct CoverageStatus {
  enum class State { Complete, Incomplete };
  State state = State::Complete;
  // Meaningful when incomplete; both lists are written even when empty.
  std::string reason;
  std::vector<std::string> open_uncertainty_codes;
  std::vector<NegativeEvidence> negative_evidence;

  static CoverageStatus complete() { return CoverageStatus{}; }
  bool is_complete() const { return state == State::Complete; }
  friend bool operator==(const CoverageStatus&, const CoverageStatus&) = default;
};

struct CoverageView {
  std::vector<CoverageEntry> entries;
  CoverageStatus status;
  friend bool operator==(const CoverageView&, const CoverageView&) = default;
};

// `frame_id` is that of the sequence's last frame; `associations` those of
// the last frame against the one before it (empty for a single frame).
CoverageView build_coverage_view_for_sequence(std::size_t frame_count, const std::optional<std::string>& frame_id,
                                              const std::vector<AssociationResult>& associations);

// JSON forms in declared order; a complete status is {"state":"complete"}.
void to_json(kiv::base::Json& out, const CoverageEntry& entry);
void to_json(kiv::base::Json& out, const NegativeEvidence& evidence);
void to_json(kiv::base::Json& out, const CoverageStatus& status);
void to_json(kiv::base::Json& out, const CoverageView& view);

}  // namespace kiv::scan
