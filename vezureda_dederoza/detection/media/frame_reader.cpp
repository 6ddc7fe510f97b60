#include "vezureda_dederoza/detection/media/frame_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "vezureda_dederoza/detection/media/media_file.hpp"
#include "vezureda_dederoza/detection/media/process.hpp"

namespace vezureda_dederoza::detection {
namespace {

constexpr int kCancellationInterval = 1;  // packets between two looks at the cancel flags

// The "scale" filter's output size for force_original_aspect_ratio: 1 fits inside, 2 covers.
std::pair<int, int> fitted_size(int source_width, int source_height, int width, int height,
                                FrameFit fit) {
  const std::int64_t scaled_width = av_rescale(height, source_width, source_height);
  const std::int64_t scaled_height = av_rescale(width, source_height, source_width);
  if (fit == FrameFit::inside) {
    return {static_cast<int>(std::min<std::int64_t>(scaled_width, width)),
            static_cast<int>(std::min<std::int64_t>(scaled_height, height))};
  }
  return {static_cast<int>(std::max<std::int64_t>(scaled_width, width)),
          static_cast<int>(std::max<std::int64_t>(scaled_height, height))};
}

// The colour matrix the "scale" filter takes for in_color_matrix=auto.
const int* color_coefficients(AVColorSpace space) {
  int index = static_cast<int>(space);
  if (index < 1 || index > 10 || index == 8) index = AVCOL_SPC_BT470BG;
  return sws_getCoefficients(index);
}

// How the ffmpeg program's automatic rotation turns a stored picture into the displayed one.
enum class Turn { none, clockwise, clockwise_flipped, counterclockwise, counterclockwise_flipped,
                  half, mirror_horizontal, mirror_vertical };

Turn displayed_turn(const std::int32_t* matrix) {
  if (matrix == nullptr) return Turn::none;
  double theta = -std::round(av_display_rotation_get(matrix));
  if (!std::isfinite(theta)) return Turn::none;
  theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
  if (std::fabs(theta - 90) < 1.0) return matrix[3] > 0 ? Turn::counterclockwise_flipped : Turn::clockwise;
  if (std::fabs(theta - 270) < 1.0) return matrix[3] < 0 ? Turn::clockwise_flipped : Turn::counterclockwise;
  if (std::fabs(theta - 180) < 1.0) {
    if (matrix[0] < 0 && matrix[4] < 0) return Turn::half;
    if (matrix[0] < 0) return Turn::mirror_horizontal;
    if (matrix[4] < 0) return Turn::mirror_vertical;
    return Turn::none;
  }
  if (std::fabs(theta) < 1.0 && matrix[4] < 0) return Turn::mirror_vertical;
  return Turn::none;
}

bool turns_sideways(Turn turn) {
  return turn == Turn::clockwise || turn == Turn::clockwise_flipped ||
         turn == Turn::counterclockwise || turn == Turn::counterclockwise_flipped;
}

cv::Mat turned(const cv::Mat& picture, Turn turn) {
  cv::Mat out;
  switch (turn) {
    case Turn::none: return picture;
    case Turn::clockwise: cv::rotate(picture, out, cv::ROTATE_90_CLOCKWISE); break;
    case Turn::counterclockwise: cv::rotate(picture, out, cv::ROTATE_90_COUNTERCLOCKWISE); break;
    case Turn::counterclockwise_flipped: cv::transpose(picture, out); break;
    case Turn::clockwise_flipped: {
      cv::Mat transposed;
      cv::transpose(picture, transposed);
      cv::flip(transposed, out, -1);
      break;
    }
    case Turn::half: cv::flip(picture, out, -1); break;
    case Turn::mirror_horizontal: cv::flip(picture, out, 1); break;
    case Turn::mirror_vertical: cv::flip(picture, out, 0); break;
  }
  return out;
}

struct ScalerKey {
  int source_width, source_height, source_format, source_range, width, height, format;
  bool operator==(const ScalerKey&) const = default;
};

}  // namespace

std::int64_t microseconds_of(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  std::array<char, 64> text{};
  const auto written =
      std::to_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed, 6);
  std::int64_t whole = 0;
  std::int64_t fraction = 0;
  const char* dot = std::find(text.data(), written.ptr, '.');
  std::from_chars(text.data(), dot, whole);
  if (dot != written.ptr) std::from_chars(dot + 1, written.ptr, fraction);
  return whole * 1000000 + fraction;
}

struct VideoFrameReader::State {
  State(const std::filesystem::path& path, int decoder_threads)
      : file(path),
        stream_index(file.chosen_stream(AVMEDIA_TYPE_VIDEO)),
        packet(libav::make_packet()),
        frame(libav::make_frame()),
        held(libav::make_frame()) {
    if (stream_index < 0) {
      throw MediaError(file.display_name() + " does not contain a video stream.");
    }
    file.read_only_stream(stream_index);
    stream = file.format()->streams[stream_index];
    decoder = file.open_decoder(stream_index, decoder_threads);
    // The codecs whose unreferenced pictures are known to be skippable without touching the
    // others (their skipping is checked against the ffmpeg program's pictures).
    skips_unreferenced = stream->codecpar->codec_id == AV_CODEC_ID_H264 ||
                         stream->codecpar->codec_id == AV_CODEC_ID_HEVC;
    // The ffmpeg program moves a seek 3/23 s earlier for containers that seek by decoding time
    // when a stream reorders frames.
    const AVFormatContext* format = file.format();
    if (!(format->iformat->flags & AVFMT_SEEK_TO_PTS)) {
      for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->video_delay) seek_lead = 3 * AV_TIME_BASE / 23;
      }
    }
  }

  MediaFile file;
  int stream_index;
  AVStream* stream = nullptr;
  libav::CodecContext decoder;
  libav::Packet packet;
  libav::Frame frame;
  std::int64_t seek_lead = 0;
  bool skips_unreferenced = false;
  bool positioned = false;   // the decoder is fed from a key frame onwards
  bool drained = false;      // the decoder has given its last frame
  std::int64_t last_pts = AV_NOPTS_VALUE;
  // The latest time among the packets sent since the seek with their unreferenced pictures
  // discarded. A read stopped part way has passed over pictures up to its own target that never
  // come out of the decoder, so decoding forward is right only for a target after this time.
  std::int64_t discarded_through = AV_NOPTS_VALUE;
  // The frame given last and the time it was asked for: it is also the answer for any later
  // time up to its own.
  libav::Frame held;
  std::int64_t held_target = AV_NOPTS_VALUE;
  std::int64_t held_pts = AV_NOPTS_VALUE;
  libav::Scaler scaler;
  ScalerKey scaler_key{};
  int seeks = 0;

  // `seconds` in microseconds on the container's clock.
  std::int64_t timestamp_of(double seconds) const {
    const AVFormatContext* format = file.format();
    return microseconds_of(seconds) + (format->start_time == AV_NOPTS_VALUE ? 0 : format->start_time);
  }
  // A container timestamp in the stream's time base.
  std::int64_t target_of(std::int64_t timestamp) const {
    return av_rescale_q(timestamp, AV_TIME_BASE_Q, stream->time_base);
  }

  // Whether the frame given last is also the answer for `target`.
  bool holds(std::int64_t target) const {
    return held_pts != AV_NOPTS_VALUE && held_target <= target && target <= held_pts;
  }

  // Forward within the stretch already being decoded, unless a picture at or after the target may
  // have been discarded on the way to an earlier call's later target; a seek otherwise.
  bool reads_forward_to(std::int64_t target) const {
    if (!positioned || drained || last_pts == AV_NOPTS_VALUE || target <= last_pts) return false;
    if (discarded_through != AV_NOPTS_VALUE && discarded_through >= target) return false;
    const std::optional<std::int64_t> key = key_frame_before(target);
    return key && *key <= last_pts;
  }

  void check_cancel(const std::function<bool()>& cancelled) const {
    if ((cancelled && cancelled()) || media_cancellation_requested()) {
      throw SubprocessCancelled();
    }
  }

  // The key frame the index places at or before `target`, or absent without an index.
  std::optional<std::int64_t> key_frame_before(std::int64_t target) const {
    const int index = av_index_search_timestamp(stream, target, AVSEEK_FLAG_BACKWARD);
    if (index < 0) return std::nullopt;
    const AVIndexEntry* entry = avformat_index_get_entry(stream, index);
    if (entry == nullptr) return std::nullopt;
    return entry->timestamp;
  }

  void seek(std::int64_t timestamp) {
    ++seeks;
    const std::int64_t at = timestamp - seek_lead;
    if (avformat_seek_file(file.format(), -1, INT64_MIN, at, at, 0) < 0) {
      // As the ffmpeg program does when a file cannot seek: decode from where reading is, which
      // for a reader that has read nothing yet is the start.
      if (positioned) {
        const std::int64_t start = file.format()->start_time == AV_NOPTS_VALUE ? 0 : file.format()->start_time;
        if (avformat_seek_file(file.format(), -1, INT64_MIN, start, start, 0) < 0) {
          throw MediaError(file.display_name() +
                           " cannot be read from an earlier point again: it may be damaged.");
        }
      }
    }
    avcodec_flush_buffers(decoder.get());
    positioned = true;
    drained = false;
    last_pts = AV_NOPTS_VALUE;
    discarded_through = AV_NOPTS_VALUE;
  }

  // The next decoded frame into `frame`; false at the end of the video. Pictures that no other
  // picture refers to and that show before `target` are not decoded at all: whether they are
  // decoded changes no other picture.
  bool next_frame(const std::function<bool()>& cancelled, std::int64_t target) {
    for (int packets = 0;; ++packets) {
      const int received = avcodec_receive_frame(decoder.get(), frame.get());
      if (received >= 0) return true;
      if (received == AVERROR_EOF) {
        drained = true;
        return false;
      }
      if (packets % kCancellationInterval == 0) check_cancel(cancelled);
      const int status = av_read_frame(file.format(), packet.get());
      if (status == AVERROR_EOF) {
        avcodec_send_packet(decoder.get(), nullptr);
        continue;
      }
      if (status < 0) {
        throw MediaError(file.display_name() + " is damaged: reading its pictures failed (" +
                         libav::error_text(status) + "). Copy it from the camera again.");
      }
      if (packet->stream_index == stream_index) {
        const bool before_target = packet->pts != AV_NOPTS_VALUE &&
                                   packet->pts + std::max<std::int64_t>(packet->duration, 0) < target;
        const bool discard = skips_unreferenced && before_target;
        decoder->skip_frame = discard ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        if (discard) discarded_through = std::max(discarded_through, packet->pts);
        avcodec_send_packet(decoder.get(), packet.get());
      }
      av_packet_unref(packet.get());
    }
  }

  SwsContext* scaler_for(const AVFrame* source, int width, int height, AVPixelFormat format) {
    const ScalerKey key{source->width, source->height, source->format, source->color_range,
                        width, height, format};
    if (scaler && key == scaler_key) return scaler.get();
    // The options the "scale" filter gives libswscale (no flags: its default bicubic filter;
    // MPEG-2 chroma siting for 4:2:0 input; the frame's range when it states one).
    libav::Scaler made(sws_alloc_context());
    if (!made) throw std::bad_alloc();
    SwsContext* context = made.get();
    av_opt_set_int(context, "srcw", source->width, 0);
    av_opt_set_int(context, "srch", source->height, 0);
    av_opt_set_int(context, "src_format", source->format, 0);
    av_opt_set_int(context, "dstw", width, 0);
    av_opt_set_int(context, "dsth", height, 0);
    av_opt_set_int(context, "dst_format", format, 0);
    av_opt_set_int(context, "sws_flags", 0, 0);
    av_opt_set_int(context, "param0", SWS_PARAM_DEFAULT, 0);
    av_opt_set_int(context, "param1", SWS_PARAM_DEFAULT, 0);
    av_opt_set_int(context, "threads", 1, 0);
    if (source->color_range != AVCOL_RANGE_UNSPECIFIED) {
      av_opt_set_int(context, "src_range", source->color_range == AVCOL_RANGE_JPEG, 0);
    }
    av_opt_set_int(context, "src_h_chr_pos", -513, 0);
    av_opt_set_int(context, "src_v_chr_pos", source->format == AV_PIX_FMT_YUV420P ? 128 : -513, 0);
    av_opt_set_int(context, "dst_h_chr_pos", -513, 0);
    av_opt_set_int(context, "dst_v_chr_pos", -513, 0);
    if (const int status = sws_init_context(context, nullptr, nullptr); status < 0) {
      throw MediaError(file.display_name() + " has pictures this program cannot convert (" +
                       libav::error_text(status) + ").");
    }
    scaler = std::move(made);
    scaler_key = key;
    return scaler.get();
  }

  const std::int32_t* display_matrix(const AVFrame* source) const {
    if (const AVFrameSideData* side = av_frame_get_side_data(source, AV_FRAME_DATA_DISPLAYMATRIX);
        side != nullptr && side->size >= 9 * sizeof(std::int32_t)) {
      return reinterpret_cast<const std::int32_t*>(side->data);
    }
    std::size_t size = 0;
    const std::uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    return data != nullptr && size >= 9 * sizeof(std::int32_t)
               ? reinterpret_cast<const std::int32_t*>(data)
               : nullptr;
  }

  FramePicture convert(const AVFrame* source, const FrameRequest& request) {
    if (source->width <= 0 || source->height <= 0 || request.width <= 0 || request.height <= 0) {
      throw MediaError(file.display_name() + " has a picture without a size.");
    }
    const Turn turn = request.displayed_orientation ? displayed_turn(display_matrix(source)) : Turn::none;
    const bool sideways = turns_sideways(turn);
    const int shown_width = sideways ? source->height : source->width;
    const int shown_height = sideways ? source->width : source->height;
    auto [width, height] = fitted_size(shown_width, shown_height, request.width, request.height,
                                       request.fit);
    width = std::max(width, 1);
    height = std::max(height, 1);
    const int stored_width = sideways ? height : width;
    const int stored_height = sideways ? width : height;
    const AVPixelFormat format = request.order == PixelOrder::bgr ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_RGB24;
    SwsContext* context = scaler_for(source, stored_width, stored_height, format);

    // The colour matrix and range of each frame, as the filter sets them before scaling it.
    int* inverse_table = nullptr;
    int* table = nullptr;
    int source_full = 0, destination_full = 0, brightness = 0, contrast = 0, saturation = 0;
    sws_getColorspaceDetails(context, &inverse_table, &source_full, &table, &destination_full,
                             &brightness, &contrast, &saturation);
    const int* coefficients = color_coefficients(source->colorspace);
    if (source->color_range != AVCOL_RANGE_UNSPECIFIED) {
      source_full = source->color_range == AVCOL_RANGE_JPEG;
    }
    sws_setColorspaceDetails(context, coefficients, source_full, coefficients, destination_full,
                             brightness, contrast, saturation);

    libav::Frame scaled = libav::make_frame();
    scaled->format = format;
    scaled->width = stored_width;
    scaled->height = stored_height;
    if (av_frame_get_buffer(scaled.get(), 0) < 0) throw std::bad_alloc();
    if (const int status = sws_scale_frame(context, scaled.get(), source); status < 0) {
      throw MediaError(file.display_name() + " has a picture that could not be scaled (" +
                       libav::error_text(status) + ").");
    }
    const cv::Mat whole(stored_height, stored_width, CV_8UC3, scaled->data[0],
                        static_cast<std::size_t>(scaled->linesize[0]));
    cv::Mat shown = turned(whole, turn);
    if (request.fit == FrameFit::cover_and_crop) {
      // The "crop" filter's centre, halves rounded to even, kept inside the picture.
      const int crop_width = std::min(request.width, shown.cols);
      const int crop_height = std::min(request.height, shown.rows);
      const int x = std::clamp(static_cast<int>(std::lrint((shown.cols - crop_width) / 2.0)), 0,
                               shown.cols - crop_width);
      const int y = std::clamp(static_cast<int>(std::lrint((shown.rows - crop_height) / 2.0)), 0,
                               shown.rows - crop_height);
      shown = shown(cv::Rect(x, y, crop_width, crop_height));
    }
    FramePicture picture;
    picture.width = shown.cols;
    picture.height = shown.rows;
    picture.pixels.resize(static_cast<std::size_t>(shown.cols) * shown.rows * 3);
    const std::size_t row_bytes = static_cast<std::size_t>(shown.cols) * 3;
    for (int row = 0; row < shown.rows; ++row) {
      std::memcpy(picture.pixels.data() + row * row_bytes, shown.ptr(row), row_bytes);
    }
    return picture;
  }
};

VideoFrameReader::VideoFrameReader(const std::filesystem::path& path, int decoder_threads)
    : state_(std::make_unique<State>(path, decoder_threads)) {}

VideoFrameReader::~VideoFrameReader() = default;

int VideoFrameReader::seek_count() const { return state_->seeks; }

bool VideoFrameReader::seeks_for(double seconds) const {
  const State& s = *state_;
  const std::int64_t target = s.target_of(s.timestamp_of(seconds));
  return !s.holds(target) && !s.reads_forward_to(target);
}

bool VideoFrameReader::expects_seek_between(double earlier, double later) const {
  const State& s = *state_;
  const std::int64_t from = s.target_of(s.timestamp_of(earlier));
  const std::int64_t to = s.target_of(s.timestamp_of(later));
  // Backwards always seeks; the same time gives the frame held.
  if (to <= from) return to < from;
  const std::optional<std::int64_t> key = s.key_frame_before(to);
  if (!key) return true;
  // The frame given for `earlier` shows at or after it, within about a frame; the index may count
  // key frames by decoding time, a few frames before they show. Two frames' margin covers both in
  // the usual files, and a wrong guess costs only a second read, never a different picture.
  AVRational rate = s.stream->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = s.stream->r_frame_rate;
  const std::int64_t frame = rate.num > 0 && rate.den > 0
                                 ? av_rescale_q(1, av_inv_q(rate), s.stream->time_base)
                                 : av_rescale_q(AV_TIME_BASE / 10, AV_TIME_BASE_Q, s.stream->time_base);
  return *key > from + 2 * std::max<std::int64_t>(frame, 1);
}

std::optional<FramePicture> VideoFrameReader::frame_at(double seconds, const FrameRequest& request,
                                                       const std::function<bool()>& cancelled) {
  State& s = *state_;
  s.check_cancel(cancelled);
  const std::int64_t timestamp = s.timestamp_of(seconds);
  const std::int64_t target = s.target_of(timestamp);

  if (s.holds(target)) return s.convert(s.held.get(), request);
  if (!s.reads_forward_to(target)) {
    s.seek(timestamp);
    av_frame_unref(s.held.get());
    s.held_pts = AV_NOPTS_VALUE;
  }
  while (s.next_frame(cancelled, target)) {
    const std::int64_t pts = s.frame->best_effort_timestamp != AV_NOPTS_VALUE
                                 ? s.frame->best_effort_timestamp
                                 : s.frame->pts;
    if (pts != AV_NOPTS_VALUE) s.last_pts = pts;
    if (pts != AV_NOPTS_VALUE && pts >= target) {
      av_frame_unref(s.held.get());
      av_frame_move_ref(s.held.get(), s.frame.get());
      s.held_target = target;
      s.held_pts = pts;
      return s.convert(s.held.get(), request);
    }
    av_frame_unref(s.frame.get());
  }
  return std::nullopt;
}

}  // namespace vezureda_dederoza::detection
