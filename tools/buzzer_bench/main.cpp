// Times start-beep finding on one video the way the analysis pipeline runs it: decode the
// soundtrack, bring it to its own level, find the beeps. Prints key=value lines and one
// "range=START STOP ... start=STRING_START" line per beep (seconds); with --tracks also every tone track long enough to
// be judged, with its measures and verdict (to see why a sound is or is not a beep); with --lines
// the lines of every frame between two times.

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>

#include "vezureda_dederoza/detection/beep/buzzer_onset.hpp"
#include "vezureda_dederoza/detection/beep/start_beeps.hpp"
#include "vezureda_dederoza/detection/media/media.hpp"
#include "vezureda_dederoza/detection/recording_level.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace detection = vezureda_dederoza::detection;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

const char* verdict_name(detection::ToneVerdict verdict) {
  switch (verdict) {
    case detection::ToneVerdict::beep: return "beep";
    case detection::ToneVerdict::too_short: return "too-short";
    case detection::ToneVerdict::too_long: return "too-long";
    case detection::ToneVerdict::unsteady_pitch: return "unsteady-pitch";
    case detection::ToneVerdict::decaying: return "decaying";
    case detection::ToneVerdict::no_onset: return "no-onset";
    case detection::ToneVerdict::voice: return "voice";
  }
  return "?";
}

void print_tracks(detection::SampleView samples) {
  for (const auto& track : detection::link_tone_tracks(detection::find_tone_lines(samples, samples.size()))) {
    if (track.frames.size() < 5) continue;
    const auto judgement = detection::judge_tone_track(samples, track);
    std::printf("track=%.3f %.3f hz=%.0f level=%.1f seconds=%.2f spread=%.1f decay=%.1f rise=%.1f voiced=%d %s\n",
                vezureda_dederoza::to_seconds(judgement.beep.range.first),
                vezureda_dederoza::to_seconds(judgement.beep.range.second), judgement.beep.frequency_hz,
                judgement.beep.level_db, judgement.seconds, judgement.pitch_spread_hz, judgement.decay_db,
                judgement.rise_db, judgement.voiced_frames, verdict_name(judgement.verdict));
  }
}

// Every line of the frames whose centre lies between two times (seconds).
void print_lines(detection::SampleView samples, double from, double to) {
  for (const auto& frame : detection::find_tone_lines(samples, samples.size())) {
    const double centre = static_cast<double>(detection::tone_frame_centre(frame.frame)) / 48000.0;
    if (centre < from || centre > to) continue;
    std::printf("frame=%lld centre=%.3f", frame.frame, centre);
    for (const auto& line : frame.lines) {
      std::printf(" [%.1f Hz %.1f dB iso %.1f]", line.frequency_hz, line.level_db, line.isolation_db);
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bool tracks = argc == 3 && std::strcmp(argv[1], "--tracks") == 0;
  const bool lines = argc == 5 && std::strcmp(argv[1], "--lines") == 0;
  if (argc != 2 && !tracks && !lines) {
    std::cerr << "usage: vz-buzzer-bench [--tracks | --lines FROM_SECONDS TO_SECONDS] VIDEO\n";
    return 2;
  }
  try {
    auto start = Clock::now();
    auto samples = detection::decode_audio_samples(argv[argc - 1]);
    std::cout << "decode_seconds=" << seconds_since(start) << "\n";
    detection::make_level_free(samples);

    start = Clock::now();
    const auto beeps = detection::find_start_beeps(samples);
    std::cout << "buzzer_seconds=" << seconds_since(start) << "\n"
              << "ranges=" << beeps.size() << "\n";
    for (const auto& beep : beeps) {
      std::printf("range=%.6f %.6f hz=%.0f level=%.1f start=%.6f\n", vezureda_dederoza::to_seconds(beep.range.first),
                  vezureda_dederoza::to_seconds(beep.range.second), beep.frequency_hz, beep.level_db,
                  vezureda_dederoza::to_seconds(
                      detection::string_start_of_beep(samples, beep.range.first, beep.frequency_hz)));
    }
    if (tracks) print_tracks(samples);
    if (lines) print_lines(samples, std::atof(argv[2]), std::atof(argv[3]));
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
