/*
 * Reads and writes float arrays in the .npy layout: a magic string, a version, a header length, a
 * text header and then the raw values. The reader walks the file strictly front to back, since the
 * version decides how wide the length field is and the shape in the header decides how many values
 * follow. The writer builds the same sequence with version 1.0, padding the header so that the
 * values begin at a multiple of 64 bytes. Both sides use the product of the shape as the number of
 * values, so a scalar's empty shape stands for one value.
 */
#include "npy.hpp"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <numeric>
#include <regex>
#include <stdexcept>
#include <string>

namespace vz_model_check {
namespace {

constexpr char kMagic[] = "\x93NUMPY";
// Leaves out the terminating zero of kMagic, which is not part of the file.
constexpr std::size_t kMagicSize = 6;

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& why) {
  throw std::runtime_error("Could not read " + path.string() + ": " + why + ".");
}

// Starts from 1, so an empty shape gives 1, while a zero dimension gives 0: (3, 4) is 12 and (3,
// 0) is 0.
std::size_t product(const std::vector<std::size_t>& shape) {
  return std::accumulate(shape.begin(), shape.end(), std::size_t{1}, std::multiplies<>());
}

// Takes the digits between the parentheses of the 'shape' entry: "3, 4" gives {3, 4}, "5," gives
// {5}, and empty parentheses give the empty shape of a scalar.
std::vector<std::size_t> parse_shape(const std::filesystem::path& path, const std::string& header) {
  std::smatch match;
  if (!std::regex_search(header, match, std::regex(R"('shape'\s*:\s*\(([^)]*)\))"))) {
    fail(path, "the header has no shape");
  }
  std::vector<std::size_t> shape;
  // The text and the pattern are named variables because the regex iterator refers to them for as
  // long as it runs.
  const std::string dims = match[1];
  const std::regex number(R"(\d+)");
  for (auto it = std::sregex_iterator(dims.begin(), dims.end(), number); it != std::sregex_iterator(); ++it) {
    shape.push_back(static_cast<std::size_t>(std::stoull(it->str())));
  }
  return shape;
}

}  // namespace

FloatArray read_npy(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(path, "the file cannot be opened");
  // Six magic bytes plus the major and minor version; the minor version is not looked at.
  char magic[kMagicSize + 2] = {};
  if (!in.read(magic, sizeof magic) || std::memcmp(magic, kMagic, kMagicSize) != 0) {
    fail(path, "it is not a .npy file");
  }
  const int major = static_cast<unsigned char>(magic[kMagicSize]);
  std::uint32_t header_size = 0;
  if (major == 1) {
    // The length is little-endian and is put together byte by byte, so the host's byte order plays
    // no part: 0x76 0x00 is 118.
    unsigned char bytes[2];
    if (!in.read(reinterpret_cast<char*>(bytes), 2)) fail(path, "the header is cut short");
    header_size = bytes[0] | (bytes[1] << 8);
  } else if (major == 2 || major == 3) {
    unsigned char bytes[4];
    if (!in.read(reinterpret_cast<char*>(bytes), 4)) fail(path, "the header is cut short");
    // The top byte is widened to unsigned first, as shifting a value of 128 or more by 24 would
    // not fit a signed int.
    header_size = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
  } else {
    fail(path, "unknown format version " + std::to_string(major));
  }
  std::string header(header_size, '\0');
  if (!in.read(header.data(), header_size)) fail(path, "the header is cut short");
  if (!std::regex_search(header, std::regex(R"('descr'\s*:\s*'<f4')"))) fail(path, "it does not hold little-endian float32 values");
  if (!std::regex_search(header, std::regex(R"('fortran_order'\s*:\s*False)"))) fail(path, "it is not in C order");

  FloatArray array;
  array.shape = parse_shape(path, header);
  // The buffer must have its final size before the read, which copies raw bytes straight into it.
  array.values.resize(product(array.shape));
  const auto bytes = static_cast<std::streamsize>(array.values.size() * sizeof(float));
  if (!in.read(reinterpret_cast<char*>(array.values.data()), bytes)) fail(path, "the data are cut short");
  return array;
}

void write_npy(const std::filesystem::path& path, const FloatArray& array) {
  // Checked before a file is opened, so a mismatch leaves nothing on disk.
  if (product(array.shape) != array.values.size()) {
    throw std::runtime_error("Could not write " + path.string() + ": the shape does not match the values.");
  }
  std::string shape_text;
  for (std::size_t dim : array.shape) shape_text += std::to_string(dim) + ", ";
  // Each dimension was added with ", " after it. For (3, 4) the last two characters go and "3, 4"
  // stays; for (3,) the next line drops just the space and leaves "3,".
  if (array.shape.size() > 1) shape_text.erase(shape_text.size() - 2);  // (n,) keeps its comma
  if (!shape_text.empty() && shape_text.back() == ' ') shape_text.pop_back();
  std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + shape_text + "), }";
  // Magic, version and length take 10 bytes; the header ends in a newline at a 64-byte boundary.
  const std::size_t padded = (10 + header.size() + 1 + 63) / 64 * 64;
  // A (3, 4) array has 59 header characters: 10 + 59 + 1 rounds up to 128, so 58 spaces and the
  // newline fill the gap.
  header.append(padded - 10 - header.size() - 1, ' ');
  header.push_back('\n');

  // The partial file sits in the same folder as the target, so the rename need not cross file
  // systems.
  const std::filesystem::path partial = path.string() + ".partial";
  {
    // The inner block closes the stream before the rename below.
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    const unsigned char version[2] = {1, 0};
    const unsigned char length[2] = {static_cast<unsigned char>(header.size() & 0xff),
                                      static_cast<unsigned char>(header.size() >> 8)};
    out.write(kMagic, kMagicSize);
    out.write(reinterpret_cast<const char*>(version), 2);
    out.write(reinterpret_cast<const char*>(length), 2);
    out << header;
    out.write(reinterpret_cast<const char*>(array.values.data()),
              static_cast<std::streamsize>(array.values.size() * sizeof(float)));
    // Stream errors are sticky, so this one test after flushing covers the earlier writes too.
    // Throwing here skips the rename and leaves an existing `path` as it was.
    if (!out.flush()) {
      throw std::runtime_error("Could not write " + partial.string() + ".");
    }
  }
  std::filesystem::rename(partial, path);
}

}  // namespace vz_model_check
