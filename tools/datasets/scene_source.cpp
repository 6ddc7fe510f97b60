/*
 * Turns a split's seed base and a scene index into a synthesised scene and, on request, the
 * soundtrack samples the analysis would read from it. A job fixes seed and condition; the seed
 * then also decides whether the sound passes through AAC and whether it is turned down and encoded
 * again. The soundtrack travels through files in the work folder: WAV, optionally one or two
 * encodes, then the engine's decoder and level normalisation. Measured room responses are loaded
 * separately and reach the synthesis through the audio options.
 */
#include "scene_source.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "random.hpp"
#include "video.hpp"
#include "vezureda_dederoza/detection/media/media.hpp"
#include "vezureda_dederoza/detection/recording_level.hpp"
#include "wav.hpp"

namespace vz_datasets {

const std::vector<vz_synth::Condition>& dataset_conditions() {
  using vz_synth::Condition;
  // The order matters: scene_job picks by index modulo the list's size, so inserting or moving an
  // entry gives existing seeds other conditions.
  static const std::vector<Condition> all{
      Condition::mixed,         Condition::clean_outdoor,   Condition::indoor_echo,
      Condition::steel,         Condition::adjacent_bays,   Condition::low_gain,
      Condition::headcam_clipped, Condition::fast_doubles,  Condition::multi_string,
      Condition::phone_indoor,
  };
  return all;
}

SceneJob scene_job(std::uint64_t seed_base, std::size_t index) {
  SceneJob job;
  job.index = index;
  job.seed = seed_base + index;
  // With ten conditions, index 23 takes entry 3, steel; from seed base 1000000000 its seed is
  // 1000000023.
  job.condition = dataset_conditions()[index % dataset_conditions().size()];
  return job;
}

std::vector<vz_synth::Signal> load_room_responses(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file() && entry.path().extension() == ".wav") files.push_back(entry.path());
  }
  // A folder that cannot be opened gives an empty loop, so this test has to come before the one
  // for no files.
  if (error) throw std::runtime_error("Cannot read the room responses folder " + folder.string());
  if (files.empty()) throw std::runtime_error("No room responses (*.wav) in " + folder.string());
  // Directory iteration has no specified order; sorting keeps the responses in the same order on
  // each run.
  std::sort(files.begin(), files.end());
  std::vector<vz_synth::Signal> responses;
  for (const auto& file : files) {
    const auto samples = vezureda_dederoza::detection::decode_audio_samples(file);
    vz_synth::Signal response(samples.size());
    // Dividing by 32768 maps -32768 to exactly -1 and 16384 to 0.5.
    for (std::size_t i = 0; i < samples.size(); ++i) response[i] = static_cast<float>(samples[i]) / 32768.0f;
    responses.push_back(std::move(response));
  }
  return responses;
}

bool uses_camera_codec(std::uint64_t seed, double codec_share) {
  vz_synth::Random random(seed, "dataset-camera-codec");
  // The draw does not depend on the share, so raising the share adds coded scenes and keeps those
  // already chosen.
  return random.unit() < codec_share;
}

std::optional<double> edited_gain_db(std::uint64_t seed, double edited_share) {
  vz_synth::Random random(seed, "dataset-edited-soundtrack");
  if (!(random.unit() < edited_share)) return std::nullopt;
  // A second draw sets the gain: 0.5 gives -3 + 0.5 * -27 = -16.5 dB.
  return kEditedGainDb.first + random.unit() * (kEditedGainDb.second - kEditedGainDb.first);
}

RecordedScene record_scene(const SceneJob& job, bool picture, bool audio,
                           const SceneAudioOptions& options) {
  vz_synth::SceneOptions scene_options;
  scene_options.seed = job.seed;
  scene_options.preset = vz_synth::Preset::realistic;
  scene_options.condition = job.condition;
  scene_options.picture = picture ? vz_synth::PictureKind::target : vz_synth::PictureKind::plain;
  scene_options.measured_rooms = options.measured_rooms;
  scene_options.measured_room_share = options.measured_room_share;

  RecordedScene recorded;
  recorded.job = job;
  recorded.scene = vz_synth::synthesise_scene(scene_options);
  // Picture-only callers get empty samples and no codec flags, and the work folder is not touched.
  if (!audio) return recorded;
  recorded.camera_codec = uses_camera_codec(job.seed, options.codec_share);

  std::filesystem::create_directories(options.work_folder);
  // Naming files by seed keeps scenes with different seeds apart in a shared work folder.
  const std::string stem = "scene-" + std::to_string(job.seed);
  const auto wav_path = options.work_folder / (stem + ".wav");
  vz_synth::PcmAudio pcm;
  pcm.samples = vz_synth::to_pcm16(recorded.scene.audio);
  vz_synth::write_wav(wav_path, pcm);
  std::filesystem::path decoded_from = wav_path;
  std::vector<std::filesystem::path> written{wav_path};
  if (recorded.camera_codec) {
    // The camera's audio settings of the scene (bit rate, channels, 44.1 or 48 kHz) in an
    // audio-only MP4: the same AAC encode the full video gets, without the picture.
    const auto& video = recorded.scene.video;
    const std::vector<std::string> encode{"-c:a", "aac", "-b:a", std::to_string(video.audio_bitrate_kbps) + "k",
                                          "-ac", std::to_string(video.audio_channels), "-ar",
                                          std::to_string(video.audio_sample_rate)};
    const auto run_encode = [&](std::vector<std::string> args, const std::filesystem::path& out) {
      // ffmpeg applies these options to the output that follows them, so they go after the input
      // and before the output path.
      args.insert(args.end(), encode.begin(), encode.end());
      args.push_back(out.string());
      written.push_back(out);
      vz_synth::run_ffmpeg(args);
    };
    decoded_from = options.work_folder / (stem + ".m4a");
    run_encode({"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-i", wav_path.string()}, decoded_from);
    recorded.edited_gain_db = edited_gain_db(job.seed, options.edited_share);
    if (recorded.edited_gain_db) {
      char volume[48];
      std::snprintf(volume, sizeof volume, "volume=%.2fdB", *recorded.edited_gain_db);
      const auto edited = options.work_folder / (stem + ".edited.m4a");
      // The input is the already coded file, so an edited soundtrack carries the losses of two AAC
      // encodes.
      run_encode({"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-i", decoded_from.string(), "-af", volume},
                 edited);
      decoded_from = edited;
    }
  }
  const auto remove_written = [&] {
    // The error code keeps a failed deletion from throwing and hiding a decode error.
    std::error_code ignored;
    for (const auto& file : written) std::filesystem::remove(file, ignored);
  };
  try {
    recorded.samples = vezureda_dederoza::detection::decode_audio_samples(decoded_from);
    // The rows are what the analysis measures: at the recording's own level.
    vezureda_dederoza::detection::make_level_free(recorded.samples);
  } catch (...) {
    remove_written();
    throw;
  }
  remove_written();
  return recorded;
}

}  // namespace vz_datasets
