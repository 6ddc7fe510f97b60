#include <stdexcept>

#include "scene.hpp"

namespace vz_synth {

Scene synthesise_realistic(const SceneOptions&) {
  throw std::invalid_argument("The realistic preset is not available yet.");
}

}  // namespace vz_synth
