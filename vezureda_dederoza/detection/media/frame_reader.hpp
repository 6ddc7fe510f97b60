#pragma once
// Still frames of one video, read in this process: the file is opened once, and each frame is
// found as the ffmpeg program finds it for "-ss {seconds} -i {video} -frames:v 1" (a seek to the
// key frame before the time, then decoding forward to the first frame at or after it), then
// scaled and cropped with libswscale as that program's "scale" filter does. Frames asked for in
// time order within one stretch between key frames are decoded forward without a new seek.
//
// Threading: one reader is used by one thread at a time; readers of the same file on different
// threads are independent.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vezureda_dederoza::detection {

// How the stored picture becomes the requested one. Sizes follow the "scale" filter's
// force_original_aspect_ratio rules, with halves of a pixel rounded as it rounds them.
enum class FrameFit {
  // Scaled to cover width x height, then cut to width x height around its centre
  // ("scale=W:H:force_original_aspect_ratio=increase,crop=W:H").
  cover_and_crop,
  // Scaled to fit inside width x height ("scale=W:H:force_original_aspect_ratio=decrease").
  inside,
};

enum class PixelOrder { bgr, rgb };

struct FrameRequest {
  int width = 0;
  int height = 0;
  FrameFit fit = FrameFit::cover_and_crop;
  PixelOrder order = PixelOrder::bgr;
  // The picture as a player shows it (the stream's rotation and mirroring applied before the
  // scale, as the ffmpeg program's automatic rotation does); otherwise as stored.
  bool displayed_orientation = false;
};

// Packed 8-bit pixels, 3 bytes each, rows top to bottom without padding.
struct FramePicture {
  int width = 0;
  int height = 0;
  std::string pixels;
};

class VideoFrameReader {
 public:
  // Opens the file and the decoder of the video stream the ffmpeg program would pick, decoding on
  // `decoder_threads` threads (0: as many as FFmpeg chooses). Throws MediaError (no such file, not
  // a video, no picture stream, a codec that cannot be decoded).
  explicit VideoFrameReader(const std::filesystem::path& path, int decoder_threads = 1);
  ~VideoFrameReader();
  VideoFrameReader(const VideoFrameReader&) = delete;
  VideoFrameReader& operator=(const VideoFrameReader&) = delete;

  // The first frame at or after `seconds` (negative and non-finite times count as 0; the time is
  // taken to the microsecond, as a six-decimal "-ss" argument), or absent when the video ends
  // before it. Throws MediaError when the file cannot be read at that point, and
  // SubprocessCancelled when `cancelled` (asked before each packet is read; may be empty) says
  // so or the process-wide media cancellation is set. A cancelled read leaves the reader usable:
  // the next call gives the same picture a fresh reader would.
  std::optional<FramePicture> frame_at(double seconds, const FrameRequest& request,
                                       const std::function<bool()>& cancelled = {});

  // How many times the reader has sought, for measuring the forward decoding.
  int seek_count() const;

  // Whether frame_at(seconds) called now would seek to the key frame before `seconds` (and so
  // give the picture a freshly opened reader gives), rather than give the frame held or decode on.
  bool seeks_for(double seconds) const;

  // A guess from the index alone, without decoding: whether a reader that has just given the
  // frame at `earlier` would seek for `later`. Callers that rely on the answer confirm it with
  // seeks_for once they have read `earlier`.
  bool expects_seek_between(double earlier, double later) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The microseconds of `seconds` written with six decimals (halves of a microsecond rounded as
// that text rounds them); negative and non-finite times give 0.
std::int64_t microseconds_of(double seconds);

}  // namespace vezureda_dederoza::detection
