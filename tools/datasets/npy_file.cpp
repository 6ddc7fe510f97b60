/*
 * Stores float32 arrays as .npy files and loads them back. The writer's constructor puts down a
 * header with a row count of 0, append streams raw floats behind it and counts the rows, and close
 * goes back to write the real count over the zero. This relies on npy_header returning the same
 * length for whatever shape it accepts. A file whose writer was not closed still claims zero rows,
 * and read_npy rejects it as soon as it holds data, because the size no longer fits the shape.
 */
#include "npy_file.hpp"

#include <bit>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace vz_datasets {

// append and read_npy move floats as raw memory, so the machine's byte order has to be the one
// that '<f4' promises.
static_assert(std::endian::native == std::endian::little,
              "the dataset files are little-endian; add byte swapping for this platform");

namespace {
// Magic, version, header length and the padded dictionary: fixed, so that the final shape can be
// written over the provisional one in place. 128 bytes hold shapes up to 20-digit row counts.
constexpr std::size_t kHeaderBytes = 128;
}  // namespace

std::string npy_header(const std::vector<std::size_t>& shape) {
  std::string dims;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    dims += std::to_string(shape[i]);
    // The shape is a Python tuple, so a single dimension needs a trailing comma: {5} becomes
    // "(5,)" and {5, 3} becomes "(5, 3)".
    if (i + 1 < shape.size() || shape.size() == 1) dims += ",";
    if (i + 1 < shape.size()) dims += " ";
  }
  std::string dict = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + dims + "), }";
  const std::size_t prefix = 10;  // magic (6), version (2), header length (2)
  if (prefix + dict.size() + 1 > kHeaderBytes) throw std::runtime_error("Array shape too large for the header.");
  // The spaces bring prefix, dictionary and newline to exactly 128 bytes, so the length field
  // below always holds 118.
  dict.append(kHeaderBytes - prefix - dict.size() - 1, ' ');
  dict += '\n';
  // The explicit count of 8 keeps the version's zero byte, which would otherwise end the string.
  std::string header("\x93NUMPY\x01\x00", 8);
  const auto length = static_cast<std::uint16_t>(dict.size());
  header += static_cast<char>(length & 0xff);
  header += static_cast<char>(length >> 8);
  return header + dict;
}

NpyWriter::NpyWriter(std::filesystem::path path, std::vector<std::size_t> row_shape)
    : path_(std::move(path)), row_shape_(std::move(row_shape)) {
  // A row shape of {3, 180, 320} gives 172800 values; an empty one leaves the initial 1, a scalar
  // per row.
  for (std::size_t d : row_shape_) row_values_ *= d;
  out_.open(path_, std::ios::binary | std::ios::trunc);
  if (!out_) throw std::runtime_error("Could not create " + path_.string() + ".");
  std::vector<std::size_t> shape{0};
  shape.insert(shape.end(), row_shape_.begin(), row_shape_.end());
  out_ << npy_header(shape);
}

void NpyWriter::append(const std::vector<float>& values) {
  if (values.size() % row_values_ != 0) {
    throw std::logic_error("Rows of " + path_.filename().string() + " must have " +
                           std::to_string(row_values_) + " values each.");
  }
  out_.write(reinterpret_cast<const char*>(values.data()),
             static_cast<std::streamsize>(values.size() * sizeof(float)));
  rows_ += static_cast<std::int64_t>(values.size() / row_values_);
  if (!out_) throw std::runtime_error("Could not write " + path_.string() + ".");
}

void NpyWriter::close() {
  if (!out_.is_open()) return;
  std::vector<std::size_t> shape{static_cast<std::size_t>(rows_)};
  shape.insert(shape.end(), row_shape_.begin(), row_shape_.end());
  // The new header covers the provisional one byte for byte, so the rows behind it stay as they
  // are.
  out_.seekp(0);
  out_ << npy_header(shape);
  out_.close();
  // Stream errors stick, so this one check catches a failed seek, header write or final flush.
  if (out_.fail()) throw std::runtime_error("Could not write " + path_.string() + ".");
}

NpyArray read_npy(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields no bytes and ends in the "no magic" error below.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto fail = [&](const std::string& why) {
    return std::runtime_error(path.string() + " is not a float32 .npy file: " + why + ".");
  };
  if (bytes.size() < 10 || bytes.compare(0, 6, "\x93NUMPY") != 0) throw fail("no magic");
  // The casts to unsigned char stop a length byte above 127 from being sign-extended.
  const std::size_t length = static_cast<unsigned char>(bytes[8]) |
                             (static_cast<std::size_t>(static_cast<unsigned char>(bytes[9])) << 8);
  if (bytes.size() < 10 + length) throw fail("short header");
  const std::string dict = bytes.substr(10, length);
  if (dict.find("'descr': '<f4'") == std::string::npos) throw fail("not <f4");
  if (dict.find("'fortran_order': False") == std::string::npos) throw fail("not C order");
  const auto open = dict.find("'shape': (");
  const auto close = dict.find(')', open);
  if (open == std::string::npos || close == std::string::npos) throw fail("no shape");
  NpyArray array;
  std::size_t count = 1;
  std::string dims = dict.substr(open + 10, close - open - 10);
  for (std::size_t pos = 0; pos < dims.size();) {
    const auto comma = dims.find(',', pos);
    const std::string item = dims.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    // The blank after a trailing comma is skipped; an empty shape leaves count at 1, a single
    // value.
    if (item.find_first_not_of(' ') != std::string::npos) {
      array.shape.push_back(std::stoul(item));
      count *= array.shape.back();
    }
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  // The size must match exactly, so cut-off files and extra bytes both fail: shape (2, 3) behind a
  // 128-byte header needs 152 bytes.
  if (bytes.size() != 10 + length + count * sizeof(float)) throw fail("wrong data size");
  array.values.resize(count);
  std::memcpy(array.values.data(), bytes.data() + 10 + length, count * sizeof(float));
  return array;
}

}  // namespace vz_datasets
