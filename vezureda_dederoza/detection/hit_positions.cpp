#include "vezureda_dederoza/detection/hit_positions.hpp"

namespace vezureda_dederoza::detection {

// Placeholder until hit positioning lands: no position is proposed.
std::map<Time, HitPosition> detect_hit_positions(const VideoMetadata&, const std::vector<Time>&,
                                                 double, const StatusSink&) {
  return {};
}

}  // namespace vezureda_dederoza::detection
