#pragma once
// One opened media file: its container read by libavformat, its streams, and decoders for them.
// Internal to detection/media (it exposes FFmpeg types). An object is used by one thread at a
// time; separate objects may be used on separate threads at once.

#include <filesystem>
#include <string>

#include "vezureda_dederoza/detection/media/libav.hpp"
#include "vezureda_dederoza/detection/media/media.hpp"

namespace vezureda_dederoza::detection {

class MediaFile {
 public:
  // Opens the file and reads enough of it to know its streams (what the ffmpeg program does
  // before it starts). Only the local file is read: no other protocol, whatever the container
  // refers to. Throws MediaError with a sentence for the user.
  explicit MediaFile(const std::filesystem::path& path);

  AVFormatContext* format() const { return format_.get(); }
  const std::filesystem::path& path() const { return path_; }
  // The path as the user's messages name it.
  std::string display_name() const { return path_.string(); }

  // The first stream of that type, or -1: the stream the prober describes.
  int first_stream(AVMediaType type) const;
  // The stream the ffmpeg program picks for that type when no map is given (audio: most
  // channels; video: largest picture; streams with packets and default streams first), or -1.
  int chosen_stream(AVMediaType type) const;

  // Makes every stream but `stream` be skipped by the demuxer.
  void read_only_stream(int stream);

  // A decoder for the stream set up as the ffmpeg program sets its decoders up; `threads` 0 lets
  // FFmpeg choose. Throws MediaError when the codec cannot be decoded.
  libav::CodecContext open_decoder(int stream, int threads) const;

 private:
  std::filesystem::path path_;
  libav::FormatContext format_;
};

// probe_video and decode_audio_samples on an opened file. The decode reads the file to its end.
VideoMetadata probe_media_file(const MediaFile& file);
SampleArray decode_soundtrack(MediaFile& file);

// "1:05" for 65.3 s: how messages give positions in a video.
std::string minutes_and_seconds(double seconds);

}  // namespace vezureda_dederoza::detection
