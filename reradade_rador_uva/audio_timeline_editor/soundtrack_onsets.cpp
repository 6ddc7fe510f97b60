#include "reradade_rador_uva/audio_timeline_editor/soundtrack_onsets.hpp"

#include <QThreadPool>

#include <cmath>
#include <exception>
#include <mutex>

#include "vezureda_dederoza/detection/media/media.hpp"
#include "vezureda_dederoza/detection/shots/shot_onset_near.hpp"

namespace reradade_rador_uva::audio_timeline_editor {

namespace detection = vezureda_dederoza::detection;

struct SoundtrackOnsets::State {
  QString video;  // set once, before the decode starts
  mutable std::mutex mutex;
  bool finished = false;
  std::shared_ptr<const detection::SampleArray> samples;
};

SoundtrackOnsets::SoundtrackOnsets(const QString& video) {
  // The page builds a new editor for the same video after every hit edit; the soundtrack of the
  // last video is decoded once. GUI thread only, like every constructor call.
  static std::shared_ptr<State> last;
  if (last && last->video == video && !video.isEmpty()) {
    const std::lock_guard lock(last->mutex);
    if (!last->finished || last->samples) {
      state_ = last;
      return;
    }
  }
  state_ = std::make_shared<State>();
  state_->video = video;
  if (video.isEmpty()) {
    state_->finished = true;
    return;
  }
  last = state_;
  QThreadPool::globalInstance()->start([state = state_, path = video.toStdU16String()] {
    std::shared_ptr<const detection::SampleArray> samples;
    try {
      samples = std::make_shared<const detection::SampleArray>(
          detection::decode_audio_samples(std::filesystem::path(path)));
    } catch (const std::exception&) {
      // A video without sound (or none at all): shots stay where the shooter put them.
    }
    const std::lock_guard lock(state->mutex);
    state->samples = std::move(samples);
    state->finished = true;
  });
}

bool SoundtrackOnsets::finished() const {
  const std::lock_guard lock(state_->mutex);
  return state_->finished;
}

std::optional<double> SoundtrackOnsets::shot_onset_near(double seconds) const {
  std::shared_ptr<const detection::SampleArray> samples;
  {
    const std::lock_guard lock(state_->mutex);
    samples = state_->samples;
  }
  if (!samples || !std::isfinite(seconds)) return std::nullopt;
  const auto sample = static_cast<long long>(
      std::nearbyint(seconds * detection::DEFAULT_ANALYSIS_SAMPLE_RATE));
  const std::optional<long long> onset = detection::shot_onset_near(*samples, sample);
  if (!onset) return std::nullopt;
  return static_cast<double>(*onset) / detection::DEFAULT_ANALYSIS_SAMPLE_RATE;
}

}  // namespace reradade_rador_uva::audio_timeline_editor
