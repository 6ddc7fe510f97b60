#pragma once
// Evidence vectors (spectrograms, feature rows) travel as raw 32-bit IEEE floats in little-endian
// order, the same bytes on every host. Everything that writes or reads an "_f32le" field goes
// through these functions.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "vezureda_dederoza/types.hpp"

namespace vezureda_dederoza::detection {

Bytes f32le_bytes(std::span<const float> values);

// Throws std::invalid_argument when the byte count is not a multiple of 4.
std::vector<float> floats_from_f32le(std::string_view bytes);

// The value at `index` without decoding the others; the caller checks that it lies inside.
float f32le_value(std::string_view bytes, std::size_t index);

}  // namespace vezureda_dederoza::detection
