#pragma once
// The analysis and export command (--run-export).

#include <string>
#include <vector>

namespace vezureda_dederoza::timer_exporter {

// Runs the export command with the arguments after "--run-export"; returns the exit status.
int main(const std::vector<std::string>& arguments);

}  // namespace vezureda_dederoza::timer_exporter
