// Probing in this process: the same VideoMetadata that ffprobe's JSON output gave
// (video_metadata_from_probe), read from the opened container.

#include <cmath>
#include <cstdio>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include "vezureda_dederoza/detection/media/media_file.hpp"

namespace vezureda_dederoza::detection {
namespace {

// ffprobe omits "unknown" colour names; they become empty text.
std::string color_name(const char* name, bool unspecified) {
  return name == nullptr || unspecified ? std::string() : std::string(name);
}

// The display rotation as ffprobe reports it (the display matrix's angle cut to a whole number
// of degrees) brought into 0, 90, 180 or 270; any other angle counts as 0.
int stream_rotation_degrees(const AVStream* stream) {
  std::size_t size = 0;
  const std::uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (data == nullptr || size < 9 * sizeof(std::int32_t)) return 0;
  const double angle = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(data));
  if (!std::isfinite(angle)) return 0;
  long long degrees = static_cast<long long>(angle) % 360;
  if (degrees < 0) degrees += 360;
  return degrees % 90 == 0 ? static_cast<int>(degrees) : 0;
}

// ffprobe prints the duration with "%f"; the text is read back exactly, so the probed duration is
// the same rational number it was.
Rational container_duration(const MediaFile& file) {
  const AVFormatContext* format = file.format();
  if (format->duration == AV_NOPTS_VALUE) {
    throw MediaError(file.display_name() +
                     " does not say how long it is, so it is damaged or not a finished recording. "
                     "Copy it from the camera again.");
  }
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(format->duration) * av_q2d(AV_TIME_BASE_Q));
  return parse_duration(std::string(text));
}

}  // namespace

VideoMetadata probe_media_file(const MediaFile& file) {
  const int video_index = file.first_stream(AVMEDIA_TYPE_VIDEO);
  if (video_index < 0) throw MediaError(file.display_name() + " does not contain a video stream.");
  const AVStream* video = file.format()->streams[video_index];
  const AVCodecParameters* picture = video->codecpar;
  const int audio_index = file.first_stream(AVMEDIA_TYPE_AUDIO);

  VideoMetadata metadata;
  metadata.path = file.path();
  metadata.name = file.path().stem().string();
  metadata.duration = container_duration(file);
  const AVRational rate = video->avg_frame_rate;
  if (rate.num > 0 && rate.den > 0) {
    metadata.fps = Rational(rate.num, rate.den);
    metadata.fps.canonicalize();
  } else {
    metadata.fps = Rational(30);
  }
  metadata.has_audio = audio_index >= 0;
  if (metadata.has_audio) {
    const AVCodecParameters* sound = file.format()->streams[audio_index]->codecpar;
    metadata.sample_rate = sound->sample_rate;
    metadata.audio_channels = sound->ch_layout.nb_channels;
  }
  metadata.color = VideoColorMetadata{
      color_name(av_color_primaries_name(picture->color_primaries),
                 picture->color_primaries == AVCOL_PRI_UNSPECIFIED),
      color_name(av_color_transfer_name(picture->color_trc),
                 picture->color_trc == AVCOL_TRC_UNSPECIFIED),
      color_name(av_color_space_name(picture->color_space),
                 picture->color_space == AVCOL_SPC_UNSPECIFIED)};
  metadata.rotation_degrees = stream_rotation_degrees(video);
  metadata.width = picture->width;
  metadata.height = picture->height;
  metadata.tc_format = "NDF";
  return metadata;
}

VideoMetadata probe_video(const std::filesystem::path& path) {
  return probe_media_file(MediaFile(path));
}

ProbedVideo probe_and_decode(const std::filesystem::path& path,
                             const std::function<void(const VideoMetadata&)>& on_probed) {
  MediaFile file(path);
  ProbedVideo result;
  result.metadata = probe_media_file(file);
  if (on_probed) on_probed(result.metadata);
  result.samples = decode_soundtrack(file);
  return result;
}

SampleArray decode_audio_samples(const std::filesystem::path& path) {
  MediaFile file(path);
  return decode_soundtrack(file);
}

}  // namespace vezureda_dederoza::detection
