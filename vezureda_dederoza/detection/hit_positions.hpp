#pragma once
// Hit position detection: one video frame per shot, and the hit's place on the target in
// detector hit coordinates.

#include <map>
#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"
#include "vezureda_dederoza/types.hpp"

namespace vezureda_dederoza::detection {

// One entry per distinct shot time (the very rationals passed in). `frame_lead_ms` moves each
// frame that long before its shot. Called from the analysis thread; frame decoding may use worker
// threads internally, and `on_status` is called on the calling thread only.
std::map<Time, HitPosition> detect_hit_positions(const VideoMetadata& metadata,
                                                 const std::vector<Time>& peaks,
                                                 double frame_lead_ms,
                                                 const StatusSink& on_status = {});

}  // namespace vezureda_dederoza::detection
