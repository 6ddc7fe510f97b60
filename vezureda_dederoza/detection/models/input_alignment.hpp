#pragma once
// Parallel per-candidate inputs (times, probabilities, levels, feature rows) that differ in
// length. The pipeline always passes aligned inputs, so this is a programming error; it still ends
// the run like any other analysis failure, with its message as the last line.

#include "vezureda_dederoza/errors.hpp"

namespace vezureda_dederoza::detection {

class InputAlignmentError : public AnalysisError {
 public:
  using AnalysisError::AnalysisError;
};

inline void require_aligned(bool aligned, const char* message) {
  if (!aligned) throw InputAlignmentError(message);
}

}  // namespace vezureda_dederoza::detection
