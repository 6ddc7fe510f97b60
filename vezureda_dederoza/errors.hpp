#pragma once
// Failures that end an analysis or a command. Every message is one finished English sentence;
// the command prints it as its last line on standard error and ends with status 1.

#include <stdexcept>
#include <string>

namespace vezureda_dederoza {

// Base of every failure that ends an analysis run with a message meant for the user.
class AnalysisError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The pipeline's cancellation check answered yes.
class AnalysisCancelled : public AnalysisError {
 public:
  AnalysisCancelled() : AnalysisError("Video analysis was cancelled.") {}
};

}  // namespace vezureda_dederoza
