#include "kiv/scan/coverage.hpp"

#include <type_traits>
#include <variant>

namespace kiv::scan {

CoverageView build_coverage_view_for_sequence(std::size_t frame_count, const std::optional<std::string>& frame_id,
                                              const std::vector<AssociationResult>& associations) {
  const std::string last = frame_id.value_or("");
  CoverageView view;
  std::vector<std::string> open;
  for (const AssociationResult& result : associations) {
    std::visit(
        [&](const auto& r) {
          using R = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<R, NewTrack>) {
            view.entries.push_back(CoverageEntry{r.track_id, last, 1});
          } else if constexpr (std::is_same_v<R, Matched>) {
            view.entries.push_back(CoverageEntry{r.track_id, last, 2});
          } else {
            open.push_back(r.code);
          }
        },
        result);
  }
  if (associations.empty() && frame_count >= 2) {
    view.status = CoverageStatus{CoverageStatus::State::Incomplete, std::string(kIncompleteReason), {},
                                 {NegativeEvidence{"no_new_observation", last}}};
  } else if (!open.empty()) {
    view.status =
        CoverageStatus{CoverageStatus::State::Incomplete, std::string(kIncompleteReason), std::move(open), {}};
  }
  return view;
}

void to_json(kiv::base::Json& out, const CoverageEntry& entry) {
  out = kiv::base::Json::object();
  out["track_id"] = entry.track_id;
  out["last_seen_frame_id"] = entry.last_seen_frame_id;
  out["observation_count"] = entry.observation_count;
}

void to_json(kiv::base::Json& out, const NegativeEvidence& evidence) {
  out = kiv::base::Json::object();
  out["code"] = evidence.code;
  out["after_frame_id"] = evidence.after_frame_id;
}

void to_json(kiv::base::Json& out, const CoverageStatus& status) {
  out = kiv::base::Json::object();
  if (status.is_complete()) {
    out["state"] = "complete";
    return;
  }
  out["state"] = "incomplete";
  out["reason"] = status.reason;
  out["open_uncertainty_codes"] = status.open_uncertainty_codes;
  out["negative_evidence"] = kiv::base::Json::array();
  for (const NegativeEvidence& evidence : status.negative_evidence) out["negative_evidence"].push_back(evidence);
}

void to_json(kiv::base::Json& out, const CoverageView& view) {
  out = kiv::base::Json::object();
  out["entries"] = kiv::base::Json::array();
  for (const CoverageEntry& entry : view.entries) out["entries"].push_back(entry);
  out["status"] = view.status;
}

}  // namespace kiv::scan
