#pragma once
// Association of the observations of two adjacent frames: each observation
// of the later frame continues a track, starts one, or is ambiguous.
// Tracks are identified by their label alone.

#include <string>
#include <variant>
#include <vector>

namespace kiv::scan {

struct FrameObservation {
  std::string observation_id;
  std::string label;
  friend bool operator==(const FrameObservation&, const FrameObservation&) = default;
};

struct Matched {
  std::string track_id;
  std::string previous_observation_id;
  std::string observation_id;
  friend bool operator==(const Matched&, const Matched&) = default;
};

struct NewTrack {
  std::string track_id;
  std::string observation_id;
  friend bool operator==(const NewTrack&, const NewTrack&) = default;
};

struct Ambiguous {
  std::string label;
  std::vector<std::string> candidate_observation_ids;
  std::string code;     // "ambiguous_association"
  std::string message;  // "multiple previous observations match label={}"
  friend bool operator==(const Ambiguous&, const Ambiguous&) = default;
};

using AssociationResult = std::variant<Matched, NewTrack, Ambiguous>;

// "track-{label}".
std::string track_id_for(const std::string& label);

// One result per observation of `current`, in its order. Labels are
// compared byte for byte; nothing is deduplicated.
std::vector<AssociationResult> associate_adjacent_frames(const std::vector<FrameObservation>& previous,
                                                         const std::vector<FrameObservation>& current);

}  // namespace kiv::scan
