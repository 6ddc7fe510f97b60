/*
 * Both searches ignore their arguments and report no beep: the list form returns an empty vector
 * and the single form an absent value, so a caller must be able to go on without a range.
 */
#include "vezureda_dederoza/detection/buzzer_ranges.hpp"

namespace vezureda_dederoza::detection {

// Placeholder until start-beep detection lands: no beep is ever found.
std::vector<BuzzerRange> detect_buzzer_ranges(SampleView, double, double, double, double,
                                              const std::optional<std::vector<Time>>&,
                                              const std::optional<std::string>&) {
  return {};
}

std::optional<BuzzerRange> detect_single_buzzer_range(SampleView, double, double, double, double,
                                                      const std::optional<std::vector<Time>>&,
                                                      const std::optional<std::string>&) {
  return std::nullopt;
}

}  // namespace vezureda_dederoza::detection
