/*
 * Gives each distinct shot time a hit position. The shot times are sorted and stripped of
 * duplicates, turned into frame times, and the frames are read and positioned on pooled workers,
 * which share one network behind one mutex. A frame goes to the network first and to the colour
 * search when there is no network or it gives no usable answer. Media and model errors become
 * empty frames or absent answers, so a bad file still yields an entry per shot; a cancellation is
 * rethrown instead.
 */
#include "vezureda_dederoza/detection/hits/hit_positions.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <system_error>

#include "vezureda_dederoza/detection/media/bounded_pool.hpp"
#include "vezureda_dederoza/detection/media/frame_reader.hpp"
#include "vezureda_dederoza/detection/media/media.hpp"
#include "vezureda_dederoza/detection/media/pooled_frames.hpp"
#include "vezureda_dederoza/detection/media/process.hpp"
#include "vezureda_dederoza/resources.hpp"

namespace vezureda_dederoza::detection {
namespace {

// ImageNet statistics the network was trained with, red first.
constexpr std::array<float, 3> kChannelMean{0.485f, 0.456f, 0.406f};
constexpr std::array<float, 3> kChannelDeviation{0.229f, 0.224f, 0.225f};

// A failed read arrives here as an empty string, so the size check sends it straight to the
// fallback position before either detector looks at it.
HitPosition position_of_frame(std::string_view frame, OnnxModel* network, std::mutex& network_lock) {
  if (frame.size() != AUTO_HIT_FRAME_BYTES) return AUTO_HIT_FALLBACK_POSITION;
  if (network) {
    if (auto trained = detect_trained_target_position(frame, *network, network_lock)) return *trained;
  }
  return detect_center_target_position(frame);
}

}  // namespace

std::vector<float> hit_position_network_input(std::string_view frame_bytes) {
  if (frame_bytes.size() != AUTO_HIT_FRAME_BYTES) {
    throw std::invalid_argument("An analysis frame holds exactly 480 x 270 x 3 bytes.");
  }
  // The matrix borrows the caller's bytes without copying them, with rows packed at 1440 bytes.
  // The cast only satisfies the constructor: the frame is a source for the resize and is not
  // written.
  const cv::Mat frame(AUTO_HIT_FRAME_HEIGHT, AUTO_HIT_FRAME_WIDTH, CV_8UC3,
                      const_cast<char*>(frame_bytes.data()));
  cv::Mat small, rgb;
  cv::resize(frame, small, cv::Size(AUTO_HIT_MODEL_WIDTH, AUTO_HIT_MODEL_HEIGHT), 0, 0, cv::INTER_AREA);
  cv::cvtColor(small, rgb, cv::COLOR_BGR2RGB);
  constexpr std::size_t plane = AUTO_HIT_MODEL_WIDTH * AUTO_HIT_MODEL_HEIGHT;
  std::vector<float> input(3 * plane);
  for (int y = 0; y < AUTO_HIT_MODEL_HEIGHT; ++y) {
    const std::uint8_t* row = rgb.ptr<std::uint8_t>(y);
    for (int x = 0; x < AUTO_HIT_MODEL_WIDTH; ++x) {
      for (int c = 0; c < 3; ++c) {
        const float value = static_cast<float>(row[3 * x + c]) / 255.0f;
        // Interleaved pixels become separate planes of 320 x 180 = 57600 floats. Green (c = 1) at
        // x = 2, y = 1 lands at 57600 + 320 + 2 = 57922; a red byte of 255 becomes (1 - 0.485) /
        // 0.229, about 2.25.
        input[c * plane + static_cast<std::size_t>(y) * AUTO_HIT_MODEL_WIDTH + x] =
            (value - kChannelMean[c]) / kChannelDeviation[c];
      }
    }
  }
  return input;
}

double hit_position_frame_seconds(const Time& shot, double frame_lead_ms) {
  // A shot at 0.2 s with a lead of 500 ms would fall at -0.3 s and is held at 0.
  return std::max(0.0, to_seconds(shot) - frame_lead_ms / 1000.0);
}

std::vector<std::string> hit_position_frame_filters() {
  return {"scale=480:270:force_original_aspect_ratio=increase", "crop=480:270"};
}

namespace {

// Has to stay in step with the filters above, which describe the same picture. A 1440 x 1080 video
// is scaled to 480 x 360 and loses 45 rows at the top and at the bottom; a 1920 x 1080 one fits
// without cropping.
constexpr FrameRequest kAnalysisFrame{AUTO_HIT_FRAME_WIDTH, AUTO_HIT_FRAME_HEIGHT,
                                      FrameFit::cover_and_crop, PixelOrder::bgr, false};

// The analysis frame at `seconds` from an open reader; empty past the end of the video or when
// the file cannot be read there.
std::string analysis_frame(VideoFrameReader& reader, double seconds) {
  try {
    std::optional<FramePicture> picture = reader.frame_at(seconds, kAnalysisFrame);
    if (!picture) return {};
    return std::move(picture->pixels);
  } catch (const SubprocessCancelled&) {
    // Passed on explicitly, so that a cancelled analysis is not mistaken for an unreadable frame
    // and given a fallback position.
    throw;
  } catch (const MediaError&) {
    return {};
  }
}

}  // namespace

std::string decode_hit_position_frame(const VideoMetadata& metadata, double seconds) {
  try {
    // Opened inside the try because the constructor itself throws MediaError, for instance for a
    // file without a video stream.
    VideoFrameReader reader(metadata.path);
    return analysis_frame(reader, seconds);
  } catch (const SubprocessCancelled&) {
    throw;
  } catch (const MediaError&) {
    return {};
  }
}

ModelHandle load_hit_position_model() {
  const auto path = resources::AUTO_HIT_MODEL_PATH();
  std::error_code error;
  // With the error code overload a path that cannot be examined counts as a missing file instead
  // of throwing.
  if (!std::filesystem::is_regular_file(path, error)) return nullptr;
  try {
    return OnnxModel::load(path);
  } catch (const ModelRunError&) {
    return nullptr;
  }
}

std::optional<HitPosition> detect_trained_target_position(std::string_view frame, OnnxModel& network,
                                                          std::mutex& network_lock) {
  if (frame.size() != AUTO_HIT_FRAME_BYTES) return std::nullopt;
  std::vector<std::vector<float>> outputs;
  try {
    // Prepared before the lock is taken, so workers wait for each other only while the network
    // runs. The vector must outlive the run, which is given a pointer into it.
    const std::vector<float> input = hit_position_network_input(frame);
    const std::lock_guard lock(network_lock);
    outputs = network.run({{"", {1, 3, AUTO_HIT_MODEL_HEIGHT, AUTO_HIT_MODEL_WIDTH}, input.data()}},
                          {"position", "confidence"});
  } catch (const ModelRunError&) {
    return std::nullopt;
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
  if (outputs.size() != 2) return std::nullopt;
  const std::vector<float>& position = outputs[0];
  const std::vector<float>& confidence = outputs[1];
  if (position.size() < 2 || confidence.empty()) return std::nullopt;
  const float x = position[0], y = position[1], score = confidence[0];
  // Has to come before the comparisons below: NaN compares false with everything, so a NaN score
  // or coordinate would pass both of them.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(score)) return std::nullopt;
  // Compared in single precision, the network's own: a confidence of 0.015 is accepted.
  if (score < AUTO_HIT_MODEL_MIN_CONFIDENCE) return std::nullopt;
  // Half the canvas each way from its centre, edges included: 240 pixels x 8 = 1920 and 135 x 8 =
  // 1080.
  if (x < -1920.0f || x > 1920.0f || y < -1080.0f || y > 1080.0f) return std::nullopt;
  return HitPosition{x, y};
}

std::map<Time, HitPosition> detect_hit_positions(const VideoMetadata& metadata,
                                                 const std::vector<Time>& peaks,
                                                 double frame_lead_ms, const StatusSink& on_status) {
  // Checked here as well as in the function called, so that no model is loaded when there are no
  // shots.
  if (peaks.empty()) return {};
  return detect_hit_positions_with_network(metadata, peaks, frame_lead_ms, load_hit_position_model(),
                                           on_status);
}

std::map<Time, HitPosition> detect_hit_positions_with_network(const VideoMetadata& metadata,
                                                              const std::vector<Time>& peaks,
                                                              double frame_lead_ms,
                                                              const ModelHandle& network,
                                                              const StatusSink& on_status) {
  if (peaks.empty()) return {};
  std::mutex network_lock;
  // Counts the peaks as passed in: three peaks of which two are equal announce 3 shots but give 2
  // entries.
  const std::string announcement = "Finding the hits of " + std::to_string(peaks.size()) +
                                   " shot(s) in " + metadata.name + "...";
  if (on_status) {
    on_status(announcement);
  } else {
    std::cerr << announcement << '\n' << std::flush;
  }

  std::vector<Time> shots = peaks;
  std::sort(shots.begin(), shots.end());
  // Removes only neighbouring equals, so it depends on the sort. The constant lead keeps the frame
  // times in ascending order too, though several early shots may share 0 s.
  shots.erase(std::unique(shots.begin(), shots.end()), shots.end());

  // The frames in time order, split where one reader would seek anyway and read by up to one
  // reader per analysis worker, each frame positioned by the worker that read it. One decoder
  // thread per reader: more decode no faster (most frames are decoded on the way to a shot, one
  // after the other) and hold a set of full-size frames each.
  std::vector<double> seconds;
  seconds.reserve(shots.size());
  for (const Time& shot : shots) seconds.push_back(hit_position_frame_seconds(shot, frame_lead_ms));
  // The result must keep the order of `seconds`, since positions[i] is paired with shots[i] below.
  // The workers use the network and its lock by reference, so both must outlive this call.
  const std::vector<HitPosition> positions = read_frames_pooled(
      metadata.path, seconds, analysis_workers(), [&](VideoFrameReader* reader, double at) {
        // Without a readable picture a shot keeps the fallback position.
        const std::string frame = reader ? analysis_frame(*reader, at) : std::string();
        return position_of_frame(frame, network.get(), network_lock);
      });

  std::map<Time, HitPosition> result;
  for (std::size_t i = 0; i < shots.size(); ++i) result.emplace(shots[i], positions[i]);
  return result;
}

}  // namespace vezureda_dederoza::detection
