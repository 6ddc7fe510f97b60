#include "vezureda_dederoza/detection/reload_classification.hpp"

namespace vezureda_dederoza::detection {

// Placeholder until reload classification lands: no reload is ever reported.
std::vector<ReloadDetection> classify_reload_intervals(SampleView, const std::vector<Time>&,
                                                       const std::vector<Time>&, double,
                                                       const ModelHandle&) {
  return {};
}

}  // namespace vezureda_dederoza::detection
