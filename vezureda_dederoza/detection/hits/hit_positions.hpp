#pragma once
// Hit position detection: one video frame per shot, decoded at analysis size, and the hit's place
// on the target in detector hit coordinates (3840 x 2160 units over the 480 x 270 analysis frame,
// origin at the centre, y upwards), from the hit-position network or the colour-and-shape search.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"
#include "vezureda_dederoza/detection/hits/hit_color_search.hpp"
#include "vezureda_dederoza/detection/models/onnx_model.hpp"
#include "vezureda_dederoza/types.hpp"

namespace vezureda_dederoza::detection {

inline constexpr int AUTO_HIT_MODEL_WIDTH = 320;
inline constexpr int AUTO_HIT_MODEL_HEIGHT = 180;
inline constexpr float AUTO_HIT_MODEL_MIN_CONFIDENCE = 0.015f;

// The time of the frame taken for a shot: `frame_lead_ms` earlier, never before 0 s.
double hit_position_frame_seconds(const Time& shot, double frame_lead_ms);

// The video filters of the frame decode: the stored (unrotated) picture scaled to cover 480 x 270
// and cropped to its centre.
std::vector<std::string> hit_position_frame_filters();

// The raw analysis frame (270 x 480 x 3 BGR bytes) at `seconds`, the same picture as
// "ffmpeg -noautorotate -ss {seconds} -i {video} -frames:v 1 -vf {filters} -pix_fmt bgr24", or
// empty when the video cannot be read or ends before that time. A cancellation of the media work
// passes through as SubprocessCancelled. Safe on any thread.
std::string decode_hit_position_frame(const VideoMetadata& metadata, double seconds);

// The network input of one analysis frame (270 x 480 BGR bytes, exactly): resized to 320 x 180
// with area interpolation, red first, scaled to 0..1 and standardised with the per-channel means
// and deviations the network was trained with; 3 x 180 x 320 floats, channels first. Throws
// std::invalid_argument for a frame of any other size.
std::vector<float> hit_position_network_input(std::string_view frame);

// The hit-position network from the model folder, or null when the file is missing or OpenCV
// cannot read it: the colour search is then in charge alone.
ModelHandle load_hit_position_model();

// The network's position for one analysis frame, or absent when it fails, gives malformed or
// non-finite outputs, is less confident than 0.015, or places the hit outside the canvas.
// `network_lock` guards the one network shared by the frame workers: setting its input and
// running it happen together under it.
std::optional<HitPosition> detect_trained_target_position(std::string_view frame, OnnxModel& network,
                                                          std::mutex& network_lock);

// One entry per distinct shot time (the very rationals passed in). `frame_lead_ms` moves each
// frame that long before its shot. When there are shots, announces "Finding the hits of {count}
// shot(s) in {name}..." through `on_status`, or on standard error when it is empty. The frames
// are read in time order, by up to analysis_workers() readers at once over stretches a single
// reader would reach by separate seeks (the same pictures), and positioned on those workers;
// `on_status` is called on the calling thread only.
std::map<Time, HitPosition> detect_hit_positions(const VideoMetadata& metadata,
                                                 const std::vector<Time>& peaks,
                                                 double frame_lead_ms,
                                                 const StatusSink& on_status = {});

// detect_hit_positions with the network given (null for the colour search alone) instead of
// loaded from the model folder.
std::map<Time, HitPosition> detect_hit_positions_with_network(const VideoMetadata& metadata,
                                                              const std::vector<Time>& peaks,
                                                              double frame_lead_ms,
                                                              const ModelHandle& network,
                                                              const StatusSink& on_status = {});

}  // namespace vezureda_dederoza::detection
