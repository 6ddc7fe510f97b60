#include "vezureda_dederoza/timer_exporter.hpp"

#include <iostream>

namespace vezureda_dederoza::timer_exporter {

int main(const std::vector<std::string>& /*arguments*/) {
  std::cerr << "The export command is not available yet." << std::endl;
  return 2;
}

}  // namespace vezureda_dederoza::timer_exporter
