#include "foundation/natural_sort.hpp"

#include <QChar>
#include <QString>

#include <algorithm>

namespace foundation {

NaturalSortKey::NaturalSortKey(const std::string& utf8_text) {
  const std::u32string text = QString::fromStdString(utf8_text).toCaseFolded().toStdU32String();
  std::u32string run;
  bool digits = false;  // the kind of the run being built; the first run is a non-digit run
  const auto finish_run = [&] {
    if (digits) {
      const size_t first = run.find_first_not_of(U'0');
      run = first == std::u32string::npos ? std::u32string() : run.substr(first);
    }
    runs_.push_back(std::move(run));
    run.clear();
    digits = !digits;
  };
  for (const char32_t code : text) {
    const bool is_digit = QChar::isDigit(code);
    if (is_digit != digits) finish_run();
    // Digits of any script count by their value, written as ASCII.
    run.push_back(is_digit ? static_cast<char32_t>(U'0' + QChar::digitValue(code)) : code);
  }
  finish_run();
  if (runs_.size() % 2 == 0) finish_run();  // always end with a (possibly empty) non-digit run
}

std::strong_ordering NaturalSortKey::operator<=>(const NaturalSortKey& other) const {
  const size_t common = std::min(runs_.size(), other.runs_.size());
  for (size_t i = 0; i < common; ++i) {
    const std::u32string& a = runs_[i];
    const std::u32string& b = other.runs_[i];
    if (i % 2 == 1 && a.size() != b.size()) return a.size() <=> b.size();
    if (const int order = a.compare(b); order != 0) return order <=> 0;
  }
  return runs_.size() <=> other.runs_.size();
}

NaturalSortKey natural_sort_key(const std::filesystem::path& path) {
  return NaturalSortKey(path.string());
}

}  // namespace foundation
