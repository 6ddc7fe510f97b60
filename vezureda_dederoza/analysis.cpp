#include "vezureda_dederoza/analysis.hpp"

#include <map>
#include <new>
#include <optional>
#include <system_error>

#include "vezureda_dederoza/analysis_classifier.hpp"
#include "vezureda_dederoza/detection/beep/buzzer_onset.hpp"
#include "vezureda_dederoza/detection/beep/start_beeps.hpp"
#include "vezureda_dederoza/detection/beep/string_beeps.hpp"
#include "vezureda_dederoza/detection/recording_level.hpp"
#include "vezureda_dederoza/detection/hits/hit_positions.hpp"
#include "vezureda_dederoza/detection/media/media.hpp"
#include "vezureda_dederoza/detection/media/process.hpp"
#include "vezureda_dederoza/detection/models/model_loading.hpp"
#include "vezureda_dederoza/detection/peaks.hpp"
#include "vezureda_dederoza/detection/shots/reload_classification.hpp"
#include "vezureda_dederoza/detection/shots/shot_onset.hpp"
#include "vezureda_dederoza/timer_data.hpp"

namespace vezureda_dederoza {
namespace {

using detection::BuzzerRange;
using detection::ModelHandle;

// Built once per run and passed on by const reference, so all videos use the same loaded networks.
struct RunModels {
  ClassifierModels classifier;
  ModelHandle reload;
};

// Loads every network the settings ask for, in a fixed order, before any video is touched, so a
// missing or unreadable model file fails the run at once. Image processing and the network runner
// are needed only when one of the four settings below is on; with all four off nothing is loaded.
RunModels load_models(const AnalysisSettings& settings) {
  RunModels models;
  const bool needs_opencv = settings.auto_position_hits || settings.shot_classifier ||
                            settings.reload_classifier || settings.collect_audio_waveform;
  if (!needs_opencv) return models;
  if (settings.shot_classifier) {
    models.classifier.shot = detection::load_shot_audio_model();
    if (settings.shot_recovery_model_path) {
      models.classifier.recovery =
          detection::load_shot_audio_model_path(*settings.shot_recovery_model_path);
      if (settings.shot_prominence_model_path) {
        models.classifier.prominence =
            detection::load_shot_audio_model_path(*settings.shot_prominence_model_path);
      }
    }
  }
  if (settings.timer_review_model_path && settings.shot_classifier && settings.buzzer_start) {
    models.classifier.timer_review =
        detection::load_timer_audio_model_path(*settings.timer_review_model_path);
  }
  if (settings.reload_classifier) models.reload = detection::load_reload_audio_model();
  return models;
}

// The status callback is optional; an empty one makes this a no-op.
void emit(const StatusCallback& on_status, const std::string& message) {
  if (on_status) on_status(message);
}

// Cancellation is cooperative: it takes effect only where this is called, so a long stage finishes
// before the exception is thrown.
void check_cancellation(const CancellationCheck& should_cancel) {
  if (should_cancel && should_cancel()) throw AnalysisCancelled();
}

// A video refused before its analysis, with the whole reason already worded for the shooter.
class VideoRejected : public AnalysisError {
 public:
  using AnalysisError::AnalysisError;
};

// `stage` follows the analysis, so that a failure can say what could not be done.
ClipAnalysis analyze_one_video(const std::filesystem::path& path, const AnalysisSettings& settings,
                               const RunModels& models, const StatusCallback& on_status,
                               const CancellationCheck& should_cancel, VideoStage& stage) {
  stage = VideoStage::probe;
  check_cancellation(should_cancel);
  const std::string file = path.filename().string();
  std::string name;
  detection::ProbedVideo probed;
  try {
    probed = detection::probe_and_decode(path, [&](const VideoMetadata& metadata) {
      name = metadata.name;
      emit(on_status, "Analyzing " + name + "\u2026");
      if (metadata.duration <= 0) {
        throw VideoRejected(file +
                            " has no length (its container says it lasts no time). It may "
                            "be damaged or not completely copied; copy it from the camera "
                            "or card again.");
      }
      if (!metadata.has_audio) {
        throw VideoRejected(file +
                            " has no sound track, so its start beep and shots cannot be "
                            "found. Use the camera's own file, with its sound.");
      }
      stage = VideoStage::decode;
    });
  } catch (const VideoRejected&) {
    throw;
  } catch (const detection::ExecutableNotFound&) {
    throw;
  } catch (const AnalysisError&) {
    // What the prober says of an empty file ("Invalid data found") hides the simple reason.
    std::error_code error;
    if (stage == VideoStage::probe && std::filesystem::is_regular_file(path, error) &&
        std::filesystem::file_size(path, error) == 0 && !error) {
      throw VideoRejected(file +
                          " is empty (0 bytes): its copy from the camera or card did not "
                          "finish. Copy it again.");
    }
    throw;
  }
  stage = VideoStage::detect;
  VideoMetadata metadata = std::move(probed.metadata);
  detection::SampleArray recording = std::move(probed.samples);
  // The display shows the soundtrack as recorded; every decision reads it at the recording's own
  // level (recording_level.hpp).
  std::vector<double> waveform;
  if (settings.collect_audio_waveform) waveform = detection::audio_waveform_envelope(recording);
  detection::make_level_free(recording);
  const detection::SampleArray samples = std::move(recording);
  check_cancellation(should_cancel);

  // The start beeps, found on their own evidence over the whole soundtrack (start_beeps.hpp);
  // which of them start strings is decided once the shots are known.
  std::vector<detection::StartBeep> beeps;
  if (settings.buzzer_start) beeps = detection::find_start_beeps(samples, settings.buzzer_search_seconds);
  std::vector<detection::StartBeep> string_beeps;

  ClipAnalysis clip;
  // Final shots: their onsets (reported) and their window peaks (where the reload model's
  // windows are anchored, as it was trained), same order.
  std::vector<Time> final_shots;
  std::vector<Time> final_peaks;
  if (settings.shot_classifier) {
    ClassifierBranchResult branch = run_classifier_branch(ClassifierBranchInput{
        .samples = samples,
        .settings = settings,
        .models = models.classifier,
        .beeps = std::move(beeps),
        .name = name,
        .on_status = on_status,
    });
    final_shots = std::move(branch.final_shots);
    final_peaks = std::move(branch.final_shot_peaks);
    string_beeps = std::move(branch.string_beeps);
    clip.shot_suggestions = std::move(branch.shot_suggestions);
    clip.candidate_evidence = std::move(branch.candidate_evidence);
    clip.review_markers = std::move(branch.review_markers);
    clip.timer_review_candidates = std::move(branch.timer_review_candidates);
  } else {
    string_beeps = plain_branch_string_beeps(samples, settings, beeps);
    std::vector<BuzzerRange> starting;
    std::vector<BuzzerRange> every_beep;
    for (const detection::StartBeep& beep : string_beeps) starting.push_back(beep.range);
    for (const detection::StartBeep& beep : beeps) every_beep.push_back(beep.range);
    final_peaks = detection::filter_peaks_outside_buzzer_ranges(plain_branch_shots(samples, settings, starting),
                                                                every_beep);
    final_shots = detection::shot_candidate_onsets(samples, final_peaks);
  }
  check_cancellation(should_cancel);

  // A string starts at its beep's first millisecond, which the finder's frames only bracket. A
  // timer proposal that would replace a detected beep names that beep's string start.
  std::vector<Time> buzzer_starts;
  std::map<Time, Time> onset_of_range;
  for (const detection::StartBeep& beep : string_beeps) {
    buzzer_starts.push_back(detection::string_start_of_beep(samples, beep.range.first, beep.frequency_hz));
    onset_of_range.emplace(beep.range.first, buzzer_starts.back());
  }
  for (TimerReviewCandidate& candidate : clip.timer_review_candidates) {
    if (!candidate.replaces_timestamp) continue;
    if (const auto found = onset_of_range.find(*candidate.replaces_timestamp);
        found != onset_of_range.end()) {
      candidate.replaces_timestamp = found->second;
    }
  }
  if (buzzer_starts.empty()) buzzer_starts.push_back(Time(0));

  if (settings.reload_classifier) {
    clip.reload_detections = detection::classify_reload_intervals(
        samples, final_peaks, buzzer_starts, settings.reload_classifier_threshold, models.reload);
    // The gaps were measured between window peaks; they are reported between the shots' onsets.
    const detection::OnsetMap onset_of(final_peaks, final_shots);
    for (ReloadDetection& reload : clip.reload_detections) {
      reload.interval_start = onset_of(reload.interval_start);
      reload.interval_end = onset_of(reload.interval_end);
    }
    if (!clip.reload_detections.empty()) {
      emit(on_status, "Reload classifier found " + std::to_string(clip.reload_detections.size()) +
                          " interval(s) in " + name + ".");
    }
  }
  if (settings.auto_position_hits) {
    clip.hit_positions = detection::detect_hit_positions(
        metadata, final_shots, settings.hit_position_frame_lead_ms, on_status);
  }

  clip.metadata = std::move(metadata);
  clip.buzzer_start = buzzer_starts.front();
  clip.start_time = buzzer_starts.front();
  clip.buzzer_starts = buzzer_starts;
  clip.marker_peaks = std::move(final_shots);
  clip.audio_waveform = std::move(waveform);

  // The strings the timer data will hold (a video without any beep or shot has none).
  std::string summary = "Detected " + std::to_string(clip.marker_peaks.size()) + " shot(s) and " +
                        std::to_string(timer_string_count(clip)) + " timer string(s) in " + name +
                        ".";
  if (!clip.review_markers.empty()) {
    summary += " Marked " + std::to_string(clip.review_markers.size()) + " location(s) for review.";
  }
  emit(on_status, summary);
  return clip;
}

}  // namespace

std::vector<detection::StartBeep> plain_branch_string_beeps(detection::SampleView samples,
                                                            const AnalysisSettings& settings,
                                                            const std::vector<detection::StartBeep>& beeps) {
  std::vector<detection::BuzzerRange> all;
  for (const detection::StartBeep& beep : beeps) all.push_back(beep.range);
  const std::vector<Time> peaks = detection::filter_peaks_outside_buzzer_ranges(
      detection::detect_peaks(samples, settings.threshold_dbfs, settings.retrigger_ms,
                              settings.analysis_window_ms, Time(0)),
      all);
  return detection::string_start_beeps(beeps, peaks).starts;
}

std::vector<Time> plain_branch_shots(detection::SampleView samples,
                                     const AnalysisSettings& settings,
                                     const std::vector<detection::BuzzerRange>& ranges) {
  // Peaks are searched from the end of the first beep, so noise before the start signal is
  // ignored. With a first range from 2.0 to 2.3 s the search begins at 2.3 s; without ranges it
  // begins at zero.
  const Time start_time = ranges.empty() ? Time(0) : ranges.front().second;
  const std::vector<Time> peaks =
      detection::detect_peaks(samples, settings.threshold_dbfs, settings.retrigger_ms,
                              settings.analysis_window_ms, start_time);
  // Later beeps lie inside the searched part and can be loud enough to count as peaks, so those
  // within a range are removed.
  return detection::filter_peaks_outside_buzzer_ranges(peaks, ranges);
}

std::vector<ClipAnalysis> analyze_video_paths(const std::vector<std::filesystem::path>& paths,
                                              const AnalysisSettings& settings,
                                              const StatusCallback& on_status,
                                              const CancellationCheck& should_cancel) {
  const RunModels models = load_models(settings);
  std::vector<ClipAnalysis> analyses;
  analyses.reserve(paths.size());
  for (const std::filesystem::path& path : paths) {
    VideoStage stage = VideoStage::probe;
    analyses.push_back(analyze_one_video(path, settings, models, on_status, should_cancel, stage));
  }
  return analyses;
}

namespace {

// `what` as one line, the file named by its name where the message names its path.
std::string media_failure_reason(const std::filesystem::path& path, std::string what) {
  for (char& c : what) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  const std::string full = path.string();
  if (!full.empty() && what.rfind(full, 0) == 0) what = path.filename().string() + what.substr(full.size());
  return what;
}

}  // namespace

std::vector<VideoOutcome> analyze_video_batch(const std::vector<std::filesystem::path>& paths,
                                              const AnalysisSettings& settings,
                                              const StatusCallback& on_status,
                                              const CancellationCheck& should_cancel) {
  const RunModels models = load_models(settings);
  std::vector<VideoOutcome> outcomes;
  outcomes.reserve(paths.size());
  for (const std::filesystem::path& path : paths) {
    VideoStage stage = VideoStage::probe;
    std::optional<std::string> reason;
    try {
      outcomes.emplace_back(
          analyze_one_video(path, settings, models, on_status, should_cancel, stage));
      continue;
    } catch (const AnalysisCancelled&) {
      throw;
    } catch (const detection::SubprocessCancelled&) {
      throw;
    } catch (const detection::ExecutableNotFound&) {
      throw;  // no video could be analysed
    } catch (const VideoRejected& rejected) {
      reason = rejected.what();
    } catch (const detection::MediaError& error) {
      // The media layer's messages already say what is wrong and what to do; the batch names
      // the file as the other reasons do.
      const std::string what = error.what();
      reason = what.find("does not contain a video stream") != std::string::npos
                   ? describe_video_failure(path, stage, what)
                   : media_failure_reason(path, what);
    } catch (const std::bad_alloc&) {
      reason = describe_video_failure(path, stage, "the computer ran out of memory");
    } catch (const detection::CommandFailed& error) {
      reason = describe_video_failure(path, stage, error.what());
    } catch (const detection::SubprocessTimeout& error) {
      reason = describe_video_failure(path, stage, error.what());
    } catch (const AnalysisError& error) {
      // Past the media, the analysis fails only on unusable settings and on models that cannot
      // run or answer malformed: the same for every video.
      if (stage == VideoStage::detect) throw;
      reason = describe_video_failure(path, stage, error.what());
    } catch (const std::exception& error) {
      reason = path.filename().string() + " could not be analyzed because of an internal error (" +
               error.what() + "). Please report it together with this video.";
    }
    emit(on_status, *reason);
    outcomes.emplace_back(FailedVideo{path, std::move(*reason)});
  }
  return outcomes;
}

std::string describe_video_failure(const std::filesystem::path& path, VideoStage stage,
                                   const std::string& what) {
  // The last line of a child's message, without the path it often starts with or a final period.
  std::string detail = what;
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r' ||
                             detail.back() == ' ' || detail.back() == '.')) {
    detail.pop_back();
  }
  if (const std::size_t line = detail.find_last_of("\r\n"); line != std::string::npos) {
    detail.erase(0, line + 1);
  }
  for (const std::string& prefix : {path.string(), path.filename().string()}) {
    if (!prefix.empty() && detail.rfind(prefix, 0) == 0) {
      detail.erase(0, prefix.size());
      detail.erase(0, detail.find_first_not_of(": "));
      break;
    }
  }
  if (detail.empty()) detail = "no reason given";
  const std::string file = path.filename().string();
  if (detail.find("does not contain a video stream") != std::string::npos) {
    return file + " holds no video picture, only sound; choose the camera's video file.";
  }
  const char* advice =
      ". It may be damaged or not completely copied; copy it from the camera or card again.";
  switch (stage) {
    case VideoStage::probe:
      return file + " could not be opened as a video (" + detail + ")" + advice;
    case VideoStage::decode:
      return "The sound of " + file + " could not be read (" + detail + ")" + advice;
    case VideoStage::detect:
      break;
  }
  return file + " could not be analyzed (" + detail + ").";
}

}  // namespace vezureda_dederoza
