/*
 * Joins spectral lines into tracks in one pass over the frames. For each frame, stale tracks are
 * closed first, then the open ones claim lines, and unclaimed lines start new tracks. Frames must
 * come in ascending order, as gaps are taken from their indices.
 */
#include "vezureda_dederoza/detection/beep/tone_tracks.hpp"

#include <algorithm>
#include <cstdlib>

namespace vezureda_dederoza::detection {

std::vector<ToneTrack> link_tone_tracks(const std::vector<ToneLineFrame>& frames) {
  std::vector<ToneTrack> done;
  std::vector<ToneTrack> open;
  const auto close_stale = [&](long long frame) {
    for (auto it = open.begin(); it != open.end();) {
      // A track last seen in frame 10 can still continue in frame 13, with 11 and 12 missing, but
      // is closed at frame 14.
      if (frame - it->frames.back() > BEEP_TRACK_MAX_MISSING_FRAMES + 1) {
        done.push_back(std::move(*it));
        it = open.erase(it);
      } else {
        ++it;
      }
    }
  };
  for (const ToneLineFrame& frame : frames) {
    close_stale(frame.frame);
    std::sort(open.begin(), open.end(), [](const ToneTrack& a, const ToneTrack& b) {
      return a.levels_db.back() > b.levels_db.back();
    });
    std::vector<bool> taken(frame.lines.size(), false);
    for (ToneTrack& track : open) {
      // frame.lines is strongest first: the first free line within reach is the strongest.
      for (std::size_t i = 0; i < frame.lines.size(); ++i) {
        const ToneLine& line = frame.lines[i];
        if (taken[i] || std::abs(line.bin - track.bins.back()) > BEEP_TRACK_MAX_BIN_STEP) continue;
        taken[i] = true;
        track.frames.push_back(frame.frame);
        track.bins.push_back(line.bin);
        track.frequencies_hz.push_back(line.frequency_hz);
        track.levels_db.push_back(line.level_db);
        break;
      }
    }
    // Runs after the matching, so a new track cannot claim a second line of its own frame.
    for (std::size_t i = 0; i < frame.lines.size(); ++i) {
      if (taken[i]) continue;
      const ToneLine& line = frame.lines[i];
      open.push_back({{frame.frame}, {line.bin}, {line.frequency_hz}, {line.level_db}});
    }
  }
  // Tracks still open after the last frame would otherwise be lost.
  for (ToneTrack& track : open) done.push_back(std::move(track));
  return done;
}

}  // namespace vezureda_dederoza::detection
