#pragma once
// Processes of this machine, as /proc shows them (Linux): to see that a command left no child
// running.

#include <string>
#include <vector>

namespace vz_test {

// Live processes whose command line holds `text` (a zombie's empty command line never does).
// Empty where there is no /proc.
std::vector<long long> processes_naming(const std::string& text);

}  // namespace vz_test
