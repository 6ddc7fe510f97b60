/*
 * Allocates packets and frames directly into their owning pointers, turning FFmpeg's null on
 * failure into std::bad_alloc, and describes error codes, falling back to the bare number when
 * av_strerror finds no description.
 */
#include "vezureda_dederoza/detection/media/libav.hpp"

#include <array>
#include <new>

namespace vezureda_dederoza::detection::libav {

Packet make_packet() {
  Packet packet(av_packet_alloc());
  if (!packet) throw std::bad_alloc();
  return packet;
}

Frame make_frame() {
  Frame frame(av_frame_alloc());
  if (!frame) throw std::bad_alloc();
  return frame;
}

std::string error_text(int code) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
  if (av_strerror(code, text.data(), text.size()) < 0) return "error " + std::to_string(code);
  return text.data();
}

}  // namespace vezureda_dederoza::detection::libav
