/*
 * Converts floats to and from little-endian bytes by copying their bits, with no numeric
 * conversion. Big-endian hosts reverse each group of four bytes in both directions, so the stored
 * form stays the same.
 */
#include "vezureda_dederoza/detection/media/f32le.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace vezureda_dederoza::detection {

static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559,
              "evidence bytes need IEEE single precision");

// For example, 1.0f becomes the bytes 00 00 80 3F.
Bytes f32le_bytes(std::span<const float> values) {
  Bytes bytes(values.size() * 4, '\0');
  std::memcpy(bytes.data(), values.data(), bytes.size());
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < bytes.size(); i += 4) std::reverse(bytes.begin() + i, bytes.begin() + i + 4);
  }
  return bytes;
}

std::vector<float> floats_from_f32le(std::string_view bytes) {
  // Ten bytes would leave half a value over and throw; an empty string gives an empty vector.
  if (bytes.size() % 4 != 0) {
    throw std::invalid_argument("float32 byte string length is not a multiple of 4");
  }
  std::vector<float> values(bytes.size() / 4);
  std::memcpy(values.data(), bytes.data(), bytes.size());
  if constexpr (std::endian::native == std::endian::big) {
    for (float& value : values) {
      std::uint32_t bits;
      std::memcpy(&bits, &value, 4);
      bits = __builtin_bswap32(bits);
      std::memcpy(&value, &bits, 4);
    }
  }
  return values;
}

float f32le_value(std::string_view bytes, std::size_t index) {
  std::uint32_t bits;
  // Index 2 reads bytes 8 to 11. Copying avoids a float pointer into the string, whose data need
  // not be aligned for one.
  std::memcpy(&bits, bytes.data() + index * 4, 4);
  if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap32(bits);
  return std::bit_cast<float>(bits);
}

}  // namespace vezureda_dederoza::detection
