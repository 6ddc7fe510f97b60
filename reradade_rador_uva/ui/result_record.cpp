/*
 * Tolerant readers for a result record, whose JSON may lack keys or hold other types than
 * expected. Each checks the type before converting and falls back to an empty or zero value, so
 * callers need no checks of their own.
 */
#include "reradade_rador_uva/ui/result_record.hpp"

#include <algorithm>
#include <cmath>

#include "video_tools_app/path_text.hpp"

namespace reradade_rador_uva::ui {

QString result_source(const ResultRecord& result) {
  if (!result.is_object()) return {};
  const auto it = result.find(result_keys::SOURCE);
  if (it == result.end() || !it->is_string()) return {};
  return QString::fromStdString(it->get<std::string>());
}

bool result_has_source(const ResultRecord& result, const QString& path) {
  const QString source = result_source(result);
  // Without this check, an empty path could be resolved and compared as if it named a file.
  if (source.isEmpty() || path.isEmpty()) return false;
  return video_tools_app::path_text::resolved(source) == video_tools_app::path_text::resolved(path);
}

std::string result_timer_data(const ResultRecord& result) {
  if (!result.is_object()) return {};
  const auto it = result.find(result_keys::TIMER_DATA);
  return it != result.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool result_has_string_starts(const ResultRecord& result) {
  if (!result.is_object()) return false;
  const auto it = result.find(result_keys::STRING_STARTS);
  return it != result.end() && it->is_array();
}

std::vector<double> result_string_starts(const ResultRecord& result) {
  std::vector<double> starts;
  if (!result_has_string_starts(result)) return starts;
  for (const auto& value : result.at(result_keys::STRING_STARTS)) {
    if (value.is_number()) starts.push_back(value.get<double>());
  }
  return starts;
}

long long result_count(const ResultRecord& result, const char* key) {
  if (!result.is_object()) return 0;
  const auto it = result.find(key);
  if (it == result.end() || !it->is_number()) return 0;
  // Integers are returned directly, without the detour through double that would round large
  // values.
  if (it->is_number_integer()) return it->get<long long>();
  // A hand-edited count may be any number: NaN counts as none, the rest is cut into range.
  const double value = it->get<double>();
  // The clamp keeps the cast within the range of long long, and the cast drops the fraction: 2.7
  // gives 2, 1e20 gives 1e15. Infinity gives 0, like NaN.
  return std::isfinite(value) ? static_cast<long long>(std::clamp(value, -1e15, 1e15)) : 0;
}

}  // namespace reradade_rador_uva::ui
