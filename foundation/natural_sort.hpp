#pragma once
// Natural ordering of file names, as a file manager shows them ("GH9.mp4" before "gh10.MP4").

#include <compare>
#include <filesystem>
#include <string>
#include <vector>

namespace foundation {

// Sort key of a text for natural ordering: alternating non-digit and digit runs, starting with a
// (possibly empty) non-digit run. Non-digit runs compare by their case-folded code points, digit
// runs by their integer value (any length), so "GH9.mp4" sorts before "gh10.MP4".
class NaturalSortKey {
 public:
  explicit NaturalSortKey(const std::string& utf8_text);
  std::strong_ordering operator<=>(const NaturalSortKey& other) const;
  bool operator==(const NaturalSortKey& other) const = default;

 private:
  // Even indices hold case-folded text runs, odd indices digit runs as their decimal value
  // without leading zeros (so comparing length first, then text, compares the integers).
  std::vector<std::u32string> runs_;
};

NaturalSortKey natural_sort_key(const std::filesystem::path& path);

}  // namespace foundation
