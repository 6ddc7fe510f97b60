/*
 * Writes and parses 16-bit PCM WAV data in memory, with thin wrappers for files. Writing emits a
 * fixed 44-byte header followed by the samples. Parsing walks the chunks in order, skips unknown
 * ones and returns at the first data chunk, which must come after a format chunk.
 */
#include "wav.hpp"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "foundation/json_text.hpp"

namespace vz_synth {

namespace {
// Shifting out the lowest byte first gives little-endian output on any host.
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}
// The caller must make sure that four bytes exist at this position.
std::uint32_t get32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}
std::uint16_t get16(const std::string& s, std::size_t at) {
  // Without the unsigned casts, bytes from 0x80 up could be sign-extended and spoil the result.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    (static_cast<unsigned char>(s[at + 1]) << 8));
}
}  // namespace

std::string wav_bytes(const PcmAudio& audio) {
  const auto data_bytes = static_cast<std::uint32_t>(audio.samples.size() * 2);
  std::string out;
  out.reserve(44 + data_bytes);
  out += "RIFF";
  // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for the
  // data header make 36.
  put32(out, 36 + data_bytes);
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, static_cast<std::uint16_t>(audio.channels));
  put32(out, static_cast<std::uint32_t>(audio.sample_rate));
  // Bytes per second: 48000 Hz mono gives 96000.
  put32(out, static_cast<std::uint32_t>(audio.sample_rate * audio.channels * 2));
  put16(out, static_cast<std::uint16_t>(audio.channels * 2));
  put16(out, 16);
  out += "data";
  put32(out, data_bytes);
  for (std::int16_t s : audio.samples) put16(out, static_cast<std::uint16_t>(s));
  return out;
}

void write_wav(const std::filesystem::path& path, const PcmAudio& audio) {
  // Sizes are 32-bit fields. This limit leaves room for the 36 header bytes added to the data
  // size.
  if (audio.samples.size() * 2 > 0xffffffd0ULL) {
    throw std::runtime_error("The recording is too long for a WAV file.");
  }
  foundation::json_text::write_file_atomically(path, wav_bytes(audio));
}

PcmAudio read_wav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Could not open " + path.string() + ".");
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parse_wav(bytes, path.string());
}

PcmAudio parse_wav(const std::string& bytes, const std::string& name) {
  const auto bad = [&] { return std::runtime_error(name + " is not a 16-bit PCM WAV file."); };
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    throw bad();
  }
  PcmAudio audio;
  bool have_format = false;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string id = bytes.substr(at, 4);
    const std::uint32_t size = get32(bytes, at + 4);
    const std::size_t body = at + 8;
    // Only the data chunk may claim more than is there, as streamed output does.
    if (body + size > bytes.size() && id != "data") throw bad();
    if (id == "fmt ") {
      // The size is tested first, so the two reads after it stay inside the chunk.
      if (size < 16 || get16(bytes, body) != 1 || get16(bytes, body + 14) != 16) throw bad();
      audio.channels = get16(bytes, body + 2);
      audio.sample_rate = static_cast<int>(get32(bytes, body + 4));
      have_format = audio.channels > 0;
    } else if (id == "data") {
      if (!have_format) throw bad();
      // Uses the smaller of the claimed and available sizes; an odd last byte is dropped.
      const std::size_t n = std::min<std::size_t>(size, bytes.size() - body) / 2;
      audio.samples.resize(n);
      std::memcpy(audio.samples.data(), bytes.data() + body, n * 2);  // little-endian host
      return audio;
    }
    // Chunks are padded to even length: one of 5 bytes with its body at 20 puts the next header at
    // 26.
    at = body + size + (size & 1);
  }
  throw bad();
}

}  // namespace vz_synth
