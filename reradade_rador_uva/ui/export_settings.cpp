/*
 * Converts ExportSettings to and from JSON and formats numbers for the export command. Both
 * directions run through visit_fields, which hands each key and field to a visitor: Writer copies
 * the field out, Reader overlays a stored value on the default already there. Reader relies on
 * as_bool, as_number and as_text, which return nothing for a value they cannot use, and nothing
 * means the default stays.
 */
#include "reradade_rador_uva/ui/export_settings.hpp"

#include <QLocale>

#include <cmath>
#include <optional>
#include <string>

namespace reradade_rador_uva::ui {
namespace {

using foundation::json_text::Json;

// Text is compared without regard to case or outer spaces, so " Yes " is true. The number 2 is
// true, but the text "2" is not recognised.
std::optional<bool> as_bool(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) {
    const double number = value.get<double>();
    // NaN differs from 0.0 and would otherwise count as true.
    if (std::isnan(number)) return std::nullopt;
    return number != 0.0;
  }
  if (value.is_string()) {
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed().toLower();
    if (text == u"true" || text == u"yes" || text == u"on" || text == u"1") return true;
    if (text == u"false" || text == u"no" || text == u"off" || text == u"0") return false;
  }
  return std::nullopt;
}

// Text is read with a decimal point whatever the system language: "0.5" works, "0,5" gives
// nothing.
std::optional<double> as_number(const Json& value) {
  std::optional<double> number;
  if (value.is_number()) number = value.get<double>();
  if (value.is_string()) {
    bool ok = false;
    const double parsed =
        QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
    if (ok) number = parsed;
  }
  if (number && !std::isfinite(*number)) return std::nullopt;
  return number;
}

std::optional<QString> as_text(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  // Integers are tested before numbers in general, so a stored 0 becomes "0", which matches the
  // hit marker value "0", and not "0.0".
  if (value.is_number_integer()) return QString::number(value.get<long long>());
  if (value.is_number()) return QString::fromStdString(foundation::json_text::format_double(value.get<double>()));
  return std::nullopt;
}

// One table drives both directions, so a field can never be saved under one name and read under
// another.
template <typename Visitor>
void visit_fields(ExportSettings& s, Visitor&& visit) {
  // The key is the name in stored profiles; after a rename, old values count as missing. A field
  // absent from this list is neither saved nor loaded.
  visit("recursive", s.recursive);
  visit("save_output_file", s.save_output_file);
  visit("video_flip", s.video_flip);
  visit("video_size", s.video_size);
  visit("video_frame", s.video_frame);
  visit("split_position", s.split_position);
  visit("default_hit_value", s.default_hit_value);
  visit("hits_enabled", s.hits_enabled);
  visit("shot_classifier", s.shot_classifier);
  visit("timer_classifier", s.timer_classifier);
  visit("timer_review_model", s.timer_review_model);
  visit("threshold_dbfs", s.threshold_dbfs);
  visit("shot_candidate_threshold_dbfs", s.shot_candidate_threshold_dbfs);
  visit("shot_classifier_threshold", s.shot_classifier_threshold);
  visit("timer_classifier_threshold", s.timer_classifier_threshold);
  visit("timer_review_threshold", s.timer_review_threshold);
  visit("retrigger_ms", s.retrigger_ms);
  visit("analysis_window_ms", s.analysis_window_ms);
  visit("buzzer_threshold_dbfs", s.buzzer_threshold_dbfs);
  visit("buzzer_min_duration_ms", s.buzzer_min_duration_ms);
  visit("buzzer_analysis_window_ms", s.buzzer_analysis_window_ms);
  visit("buzzer_search_seconds", s.buzzer_search_seconds);
  visit("video_trim", s.video_trim);
  visit("trim_before_seconds", s.trim_before_seconds);
  visit("trim_after_seconds", s.trim_after_seconds);
  visit("string_header", s.string_header);
}

struct Writer {
  Json& out;
  void operator()(const char* key, const bool& value) { out[key] = value; }
  void operator()(const char* key, const double& value) { out[key] = value; }
  void operator()(const char* key, const QString& value) { out[key] = value.toStdString(); }
};

// Each overload starts from the default in the field and falls back to it. The input must be an
// object, which from_json checks first.
struct Reader {
  const Json& in;
  const Json* find(const char* key) {
    const auto it = in.find(key);
    return it == in.end() ? nullptr : &*it;
  }
  void operator()(const char* key, bool& field) {
    if (const Json* v = find(key)) field = as_bool(*v).value_or(field);
  }
  void operator()(const char* key, double& field) {
    if (const Json* v = find(key)) field = as_number(*v).value_or(field);
  }
  void operator()(const char* key, QString& field) {
    if (const Json* v = find(key)) field = as_text(*v).value_or(field);
  }
};

}  // namespace

Json ExportSettings::to_json() const {
  Json out = Json::object();
  // visit_fields needs a modifiable record because Reader writes through it; the copy lets this
  // method stay const.
  ExportSettings copy = *this;
  visit_fields(copy, Writer{out});
  return out;
}

ExportSettings ExportSettings::from_json(const Json& values) {
  ExportSettings settings;
  if (!values.is_object()) return settings;
  visit_fields(settings, Reader{values});
  return settings;
}

// Expands exponent forms: 1e-05 becomes "0.00001", while 1e+20 becomes a "1" with twenty zeros and
// then gets ".0". Text without an "e" is returned unchanged.
QString format_option_number(double value) {
  // The project's JSON number form is the shortest round-trip text with a fractional part
  // ("80.0", "-0.0"); only its exponent forms ("1e-05") lack one.
  QString text = QString::fromStdString(foundation::json_text::format_double(value));
  if (std::isfinite(value) && text.contains(u'e')) {
    text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(u'.')) text += QStringLiteral(".0");
  }
  return text;
}

}  // namespace reradade_rador_uva::ui
