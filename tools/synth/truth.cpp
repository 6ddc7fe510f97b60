/*
 * Converts a scene to its ground-truth JSON document and back. Writing builds one object tree with
 * a section for each kind of event and for the video plan, then hands it to the shared JSON
 * writer. Reading parses the whole file and treats fields in two ways: essential times and indices
 * must be present, while descriptive fields fall back to defaults. JSON errors met on the way are
 * turned into one error type that names the file. The key names are the contract between the two
 * directions, so a renamed key has to change in both.
 */
#include "truth.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vz_synth {

using foundation::json_text::Json;

const char* picture_name(PictureKind kind) {
  switch (kind) {
    case PictureKind::test_pattern: return "test";
    case PictureKind::plain: return "plain";
    case PictureKind::target: return "target";
  }
  // Reached only by a value outside the enumerators; it gives the same name as the test pattern.
  return "test";
}

namespace {
// Used for shots within strings and for loose shots, so both lists share one layout that shot_from
// can read.
Json shot_json(const TruthShot& s) {
  Json j = Json::object();
  j["onset"] = s.onset;
  j["onset_sample"] = s.onset_sample;
  j["level_dbfs"] = s.level_dbfs;
  j["calibre"] = s.calibre;
  j["clipped"] = s.clipped;
  return j;
}
// The onset in seconds and in samples is required, and a missing one throws. Level, calibre and
// clipping are optional.
TruthShot shot_from(const Json& j) {
  TruthShot s;
  s.onset = j.at("onset").get<double>();
  s.onset_sample = j.at("onset_sample").get<std::int64_t>();
  s.level_dbfs = j.value("level_dbfs", 0.0);
  s.calibre = j.value("calibre", std::string());
  s.clipped = j.value("clipped", false);
  return s;
}
}  // namespace

// Each list is written even when empty, so a reader finds an empty array and not a missing key.
Json truth_json(const Scene& scene) {
  Json doc = Json::object();
  doc["seed"] = scene.seed;
  // Two names exist: whatever is not the simple preset is written as "realistic".
  doc["preset"] = scene.preset == Preset::simple ? "simple" : "realistic";
  doc["condition"] = condition_name(scene.condition);
  doc["sample_rate"] = kSampleRate;
  doc["samples"] = scene.samples;
  doc["duration"] = scene.duration;
  Json strings = Json::array();
  for (const auto& s : scene.strings) {
    Json beep = Json::object();
    beep["onset"] = s.beep.onset;
    beep["end"] = s.beep.end;
    beep["onset_sample"] = s.beep.onset_sample;
    beep["end_sample"] = s.beep.end_sample;
    beep["frequency_hz"] = s.beep.frequency_hz;
    beep["level_dbfs"] = s.beep.level_dbfs;
    Json shots = Json::array();
    for (const auto& shot : s.shots) shots.push_back(shot_json(shot));
    Json string = Json::object();
    // The beep and its shots are nested under one entry, which keeps shots tied to their string
    // without an index.
    string["beep"] = beep;
    string["shots"] = shots;
    strings.push_back(string);
  }
  doc["strings"] = strings;
  Json loose = Json::array();
  for (const auto& shot : scene.loose_shots) loose.push_back(shot_json(shot));
  doc["loose_shots"] = loose;
  Json distractors = Json::array();
  for (const auto& d : scene.distractors) {
    Json j = Json::object();
    j["kind"] = d.kind;
    j["time"] = d.time;
    j["sample"] = d.sample;
    j["level_dbfs"] = d.level_dbfs;
    // The key is left out when there is no text; read_truth then restores an empty string.
    if (!d.text.empty()) j["text"] = d.text;
    distractors.push_back(j);
  }
  doc["distractors"] = distractors;
  Json reloads = Json::array();
  for (const auto& r : scene.reloads) {
    Json j = Json::object();
    j["string_index"] = r.string_index;
    j["start"] = r.start;
    j["end"] = r.end;
    reloads.push_back(j);
  }
  doc["reloads"] = reloads;
  Json hits = Json::array();
  for (const auto& h : scene.hits) {
    Json j = Json::object();
    // Both indices count from zero: the first selects an entry of "strings", the second a shot
    // within it.
    j["string_index"] = h.string_index;
    j["shot_index"] = h.shot_index;
    j["time"] = h.time;
    j["x"] = h.x;
    j["y"] = h.y;
    j["detector_x"] = h.detector_x;
    j["detector_y"] = h.detector_y;
    hits.push_back(j);
  }
  doc["hits"] = hits;
  const auto& v = scene.video;
  Json video = Json::object();
  video["width"] = v.width;
  video["height"] = v.height;
  video["rotation_degrees"] = v.rotation_degrees;
  video["fps"] = v.fps;
  video["audio_bitrate_kbps"] = v.audio_bitrate_kbps;
  video["audio_channels"] = v.audio_channels;
  video["audio_sample_rate"] = v.audio_sample_rate;
  // The picture kind is stored by name, so reordering the enumerators does not change the meaning
  // of existing files.
  video["picture"] = picture_name(v.picture);
  Json target = Json::object();
  target["x"] = v.target_x;
  target["y"] = v.target_y;
  target["width"] = v.target_width;
  target["height"] = v.target_height;
  video["target"] = target;
  doc["video"] = video;
  Json notes = Json::array();
  for (const auto& n : scene.notes) notes.push_back(n);
  doc["notes"] = notes;
  return doc;
}

void write_truth(const std::filesystem::path& path, const Scene& scene) {
  foundation::json_text::write_file(path, truth_json(scene));
}

// Works in two stages: the file is read into memory as raw bytes, then parsed and copied field by
// field into a new scene. A failure at any point throws, so a half-filled scene is never returned.
Scene read_truth(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Could not open " + path.string() + ".");
  // The extra parentheses around the first iterator stop this line from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    const Json doc = foundation::json_text::parse(text);
    Scene scene;
    scene.seed = doc.at("seed").get<std::uint64_t>();
    // Anything other than "realistic", including a missing key, selects the simple preset.
    scene.preset = doc.value("preset", std::string("simple")) == "realistic" ? Preset::realistic
                                                                              : Preset::simple;
    // Falls back to mixed twice: when the key is missing, and when its name is not recognised.
    scene.condition =
        condition_from_name(doc.value("condition", std::string("mixed"))).value_or(Condition::mixed);
    scene.samples = doc.at("samples").get<std::int64_t>();
    scene.duration = doc.at("duration").get<double>();
    // The list itself is required, though it may be empty. Each entry must hold a beep and a shots
    // array.
    for (const auto& js : doc.at("strings")) {
      TruthString s;
      const auto& b = js.at("beep");
      s.beep.onset = b.at("onset").get<double>();
      s.beep.end = b.at("end").get<double>();
      s.beep.onset_sample = b.at("onset_sample").get<std::int64_t>();
      // The default's type decides the type that is read. A plain 0 would read an int and could
      // cut off a large sample number.
      s.beep.end_sample = b.value("end_sample", std::int64_t{0});
      s.beep.frequency_hz = b.value("frequency_hz", 0.0);
      s.beep.level_dbfs = b.value("level_dbfs", 0.0);
      for (const auto& shot : js.at("shots")) s.shots.push_back(shot_from(shot));
      scene.strings.push_back(std::move(s));
    }
    // A missing list is replaced by an empty array, so the loop simply does not run. The same
    // holds for the three lists below.
    for (const auto& shot : doc.value("loose_shots", Json::array())) {
      scene.loose_shots.push_back(shot_from(shot));
    }
    for (const auto& jd : doc.value("distractors", Json::array())) {
      TruthDistractor d;
      d.kind = jd.at("kind").get<std::string>();
      d.time = jd.at("time").get<double>();
      d.sample = jd.value("sample", std::int64_t{0});
      d.level_dbfs = jd.value("level_dbfs", 0.0);
      d.text = jd.value("text", std::string());
      scene.distractors.push_back(d);
    }
    for (const auto& jr : doc.value("reloads", Json::array())) {
      // The braces fill the fields by position, so their order must match the declaration of the
      // reload type.
      scene.reloads.push_back({jr.at("string_index").get<int>(), jr.at("start").get<double>(),
                               jr.at("end").get<double>()});
    }
    for (const auto& jh : doc.value("hits", Json::array())) {
      TruthHit h;
      h.string_index = jh.at("string_index").get<int>();
      h.shot_index = jh.at("shot_index").get<int>();
      h.time = jh.at("time").get<double>();
      h.x = jh.at("x").get<double>();
      h.y = jh.at("y").get<double>();
      h.detector_x = jh.at("detector_x").get<double>();
      h.detector_y = jh.at("detector_y").get<double>();
      scene.hits.push_back(h);
    }
    // The whole section is optional. Picture size, rotation and the audio settings are restored
    // from it; frame rate, picture kind, target and notes keep the values a new scene starts with.
    if (doc.contains("video")) {
      const auto& jv = doc.at("video");
      scene.video.width = jv.value("width", 1280);
      scene.video.height = jv.value("height", 720);
      scene.video.rotation_degrees = jv.value("rotation_degrees", 0);
      scene.video.audio_channels = jv.value("audio_channels", 1);
      scene.video.audio_sample_rate = jv.value("audio_sample_rate", 48000);
      scene.video.audio_bitrate_kbps = jv.value("audio_bitrate_kbps", 192);
    }
    return scene;
  } catch (const nlohmann::json::exception& e) {
    // Syntax errors, missing keys and wrong value types can all end here, and the library's own
    // message is kept as the detail.
    throw std::runtime_error(path.string() + " is not a synthetic-run truth file: " + e.what());
  }
}

}  // namespace vz_synth
