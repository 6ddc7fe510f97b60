#include "vezureda_dederoza/detection/media/media_file.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

namespace vezureda_dederoza::detection {
namespace {

constexpr int kScoreHasPackets = 100000000;
constexpr int kScoreDefault = 5000000;

struct Dictionary {
  AVDictionary* entries = nullptr;
  ~Dictionary() { av_dict_free(&entries); }
};

std::string open_failure(const std::string& name, int code) {
  if (code == AVERROR(ENOENT)) return name + " could not be found. Check that the file is still there.";
  if (code == AVERROR(EACCES) || code == AVERROR(EPERM)) {
    return name + " could not be opened: this user may not read it. Check the file's permissions.";
  }
  return name + " could not be read as a video (" + libav::error_text(code) +
         "): it is damaged or not a video file. Check that it plays in a video player, or copy "
         "it from the camera again.";
}

}  // namespace

MediaFile::MediaFile(const std::filesystem::path& path) : path_(path) {
  // FFmpeg's own log lines would land among the status lines on standard error, where the user
  // and the desktop application read them; every failure that matters becomes a MediaError.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  // A pipe or a device named like a video would block the read for ever; only files are videos.
  std::error_code error;
  const std::filesystem::file_status kind = std::filesystem::status(path, error);
  if (std::filesystem::exists(kind) && !std::filesystem::is_regular_file(kind)) {
    throw MediaError(std::filesystem::is_directory(kind)
                         ? display_name() + " is a folder, not a video file."
                         : display_name() + " is not a video file but a pipe or a device.");
  }
  Dictionary options;
  // Only the file itself: a container's references to other files or network addresses are
  // never followed.
  av_dict_set(&options.entries, "protocol_whitelist", "file", 0);
  // As the ffmpeg program does, so that a transport stream's programs are all found.
  av_dict_set(&options.entries, "scan_all_pmts", "1", 0);
  AVFormatContext* opened = nullptr;
  // The "file:" prefix keeps a name such as "http:clip.mp4" or "pipe:1" a local file name.
  const std::string url = "file:" + path.string();
  if (const int status = avformat_open_input(&opened, url.c_str(), nullptr, &options.entries);
      status < 0) {
    throw MediaError(open_failure(display_name(), status));
  }
  format_.reset(opened);
  if (const int status = avformat_find_stream_info(opened, nullptr); status < 0) {
    throw MediaError(open_failure(display_name(), status));
  }
}

int MediaFile::first_stream(AVMediaType type) const {
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    if (format_->streams[i]->codecpar->codec_type == type) return static_cast<int>(i);
  }
  return -1;
}

int MediaFile::chosen_stream(AVMediaType type) const {
  int best_score = 0;
  int best = -1;
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    const AVStream* stream = format_->streams[i];
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->codec_type != type) continue;
    int score = (stream->event_flags & AVSTREAM_EVENT_FLAG_NEW_PACKETS ? kScoreHasPackets : 0) +
                (stream->disposition & AV_DISPOSITION_DEFAULT ? kScoreDefault : 0);
    if (type == AVMEDIA_TYPE_AUDIO) {
      score += parameters->ch_layout.nb_channels;
    } else {
      score += parameters->width * parameters->height;
      // A cover picture is taken only when nothing else is there.
      if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) score = 1;
    }
    if (score > best_score) {
      best_score = score;
      best = static_cast<int>(i);
    }
  }
  return best;
}

void MediaFile::read_only_stream(int stream) {
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    format_->streams[i]->discard =
        static_cast<int>(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
}

libav::CodecContext MediaFile::open_decoder(int stream_index, int threads) const {
  const AVStream* stream = format_->streams[stream_index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  const std::string kind =
      stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? "sound" : "picture";
  if (!codec) {
    throw MediaError(display_name() + " stores its " + kind + " as " +
                     avcodec_get_name(stream->codecpar->codec_id) +
                     ", which this program cannot decode. Convert the video to H.264 with AAC "
                     "sound and analyse the copy.");
  }
  libav::CodecContext decoder(avcodec_alloc_context3(codec));
  if (!decoder) throw std::bad_alloc();
  if (const int status = avcodec_parameters_to_context(decoder.get(), stream->codecpar);
      status < 0) {
    throw MediaError(display_name() + " could not be decoded (" + libav::error_text(status) + ").");
  }
  // A layout the container leaves open is the usual one for the channel count, as the ffmpeg
  // program assumes; the downmix to mono depends on it.
  if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && decoder->ch_layout.nb_channels > 0) {
    const int channels = decoder->ch_layout.nb_channels;
    av_channel_layout_uninit(&decoder->ch_layout);
    av_channel_layout_default(&decoder->ch_layout, channels);
  }
  decoder->pkt_timebase = stream->time_base;
  decoder->thread_count = threads;
  if (const int status = avcodec_open2(decoder.get(), codec, nullptr); status < 0) {
    throw MediaError(display_name() + " could not be decoded (" + libav::error_text(status) +
                     "): its " + kind + " is damaged or in a form this program cannot read.");
  }
  return decoder;
}

std::string minutes_and_seconds(double seconds) {
  const long long whole = std::isfinite(seconds) && seconds > 0 ? std::llround(std::floor(seconds)) : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

}  // namespace vezureda_dederoza::detection
