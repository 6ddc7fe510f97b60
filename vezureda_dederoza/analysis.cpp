#include "vezureda_dederoza/analysis.hpp"

namespace vezureda_dederoza {

// Placeholder until the pipeline lands.
std::vector<ClipAnalysis> analyze_video_paths(const std::vector<std::filesystem::path>&,
                                              const AnalysisSettings&, const StatusCallback&,
                                              const CancellationCheck&) {
  throw AnalysisError("The analysis pipeline is not available yet.");
}

}  // namespace vezureda_dederoza
