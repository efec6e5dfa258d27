#include "kiv/scan/association.hpp"

namespace kiv::scan {

std::string track_id_for(const std::string& label) { return "track-" + label; }

std::vector<AssociationResult> associate_adjacent_frames(const std::vector<FrameObservation>& previous,
                                                         const std::vector<FrameObservation>& current) {
  std::vector<AssociationResult> results;
  results.reserve(current.size());
  for (const FrameObservation& observation : current) {
    std::vector<const FrameObservation*> matches;
    for (const FrameObservation& candidate : previous) {
      if (candidate.label == observation.label) matches.push_back(&candidate);
    }
    if (matches.empty()) {
      results.emplace_back(NewTrack{track_id_for(observation.label), observation.observation_id});
    } else if (matches.size() == 1) {
      results.emplace_back(
          Matched{track_id_for(observation.label), matches.front()->observation_id, observation.observation_id});
    } else {
      Ambiguous ambiguous{observation.label, {}, "ambiguous_association",
                          "multiple previous observations match label=" + observation.label};
      for (const FrameObservation* match : matches) ambiguous.candidate_observation_ids.push_back(match->observation_id);
      results.emplace_back(std::move(ambiguous));
    }
  }
  return results;
}

}  // namespace kiv::scan
