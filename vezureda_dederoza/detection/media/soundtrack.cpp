// Decoding a soundtrack in this process, sample for sample as the ffmpeg program decodes it for
// "-vn -ac 1 -ar 48000 -f s16le": the stream that program picks, its decoder, and one resampler
// with libswresample's defaults (no dither, the default filter and rematrix) converting to mono
// signed 16-bit at 48000 Hz, exactly the converter ffmpeg's filter graph inserts for that output.
// The resampler is made again, without its pending samples, whenever the decoded format changes
// mid-stream, as the program's filter graph is.

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "vezureda_dederoza/detection/media/media_file.hpp"
#include "vezureda_dederoza/detection/media/process.hpp"

namespace vezureda_dederoza::detection {
namespace {

// A soundtrack whose sound ends this much (and this share) before the length its container states
// was cut short. Streams of a complete file differ by a few frames at most.
constexpr double kShortfallSeconds = 1.0;
constexpr double kShortfallShare = 0.02;
// Cancellation is looked at every this many packets (a few milliseconds of work).
constexpr int kCancellationInterval = 64;
// The array is sized from the expected length up to this much sound (about 1 GB); a header
// claiming more is not believed in advance.
constexpr double kLargestPresizedSeconds = 3 * 3600.0;

// A soundtrack is tens of megabytes written once, front to back. Backing it with huge pages where
// the system offers them on request takes one page fault per 2 MiB instead of one per 4 KiB, which
// on virtual machines is most of the cost of filling the array. Only a hint: ignored elsewhere.
void advise_huge_pages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// Grows the array to hold `needed` samples. The expected length sizes it once, so a long soundtrack
// is never copied into a larger array; a soundtrack longer than expected grows by halves.
void reserve_samples(SampleArray& samples, std::size_t needed) {
  if (samples.capacity() >= needed) return;
  SampleArray bigger;
  bigger.reserve(std::max(needed, samples.capacity() + samples.capacity() / 2));
  advise_huge_pages(bigger.data(), bigger.capacity() * sizeof(std::int16_t));
  bigger.assign(samples.begin(), samples.end());
  samples.swap(bigger);
}

class SoundtrackDecoder {
 public:
  SoundtrackDecoder(MediaFile& file, int stream)
      : file_(file),
        stream_(file.format()->streams[stream]),
        decoder_(file.open_decoder(stream, 0)),
        packet_(libav::make_packet()),
        frame_(libav::make_frame()) {
    const double expected = std::min(expected_seconds(), kLargestPresizedSeconds);
    if (expected > 0) {
      reserve_samples(samples_, static_cast<std::size_t>(expected * DEFAULT_ANALYSIS_SAMPLE_RATE) +
                                    DEFAULT_ANALYSIS_SAMPLE_RATE);
    }
  }

  ~SoundtrackDecoder() { av_channel_layout_uninit(&input_layout_); }
  SoundtrackDecoder(const SoundtrackDecoder&) = delete;
  SoundtrackDecoder& operator=(const SoundtrackDecoder&) = delete;

  SampleArray run() {
    AVFormatContext* format = file_.format();
    for (int packets = 0;; ++packets) {
      if (packets % kCancellationInterval == 0 && media_cancellation_requested()) {
        throw SubprocessCancelled();
      }
      const int status = av_read_frame(format, packet_.get());
      if (status == AVERROR_EOF) break;
      if (status < 0) {
        throw MediaError(file_.display_name() + " is damaged: reading it failed after " +
                         minutes_and_seconds(decoded_seconds()) + " of sound (" +
                         libav::error_text(status) + "). Copy it from the camera again.");
      }
      if (packet_->stream_index == stream_->index) {
        // As the ffmpeg program does, a packet the decoder refuses is skipped.
        if (avcodec_send_packet(decoder_.get(), packet_.get()) >= 0) receive_frames();
      }
      av_packet_unref(packet_.get());
    }
    avcodec_send_packet(decoder_.get(), nullptr);
    receive_frames();
    flush_resampler();
    check_complete();
    return std::move(samples_);
  }

 private:
  // How much sound the decoder will put out, in seconds, to size the array once: the stated
  // length, or the stream's packets times their fixed frame size where that is longer. Streams
  // joined without re-encoding (the concat demuxer with -c copy) lose each part's trimmed
  // priming and padding, so their decoders put out some seconds an hour more than stated, and an
  // array sized from the stated length alone would grow by half near its end.
  double expected_seconds() const {
    const AVCodecParameters* codec = stream_->codecpar;
    double framed = 0;
    if (stream_->nb_frames > 0 && codec->frame_size > 0 && codec->sample_rate > 0) {
      framed = static_cast<double>(stream_->nb_frames) * codec->frame_size / codec->sample_rate;
    }
    return std::max(stated_seconds(), framed);
  }

  // The length the container states for the stream, in seconds, or 0 when it states none it
  // measured (a length estimated from the bit rate is no measure).
  double stated_seconds() const {
    if (file_.format()->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return 0;
    if (stream_->duration == AV_NOPTS_VALUE || stream_->duration <= 0) return 0;
    return static_cast<double>(stream_->duration) * av_q2d(stream_->time_base);
  }

  double decoded_seconds() const {
    return static_cast<double>(samples_.size()) / DEFAULT_ANALYSIS_SAMPLE_RATE;
  }

  void receive_frames() {
    while (avcodec_receive_frame(decoder_.get(), frame_.get()) >= 0) {
      convert(frame_.get());
      av_frame_unref(frame_.get());
    }
  }

  bool same_format(const AVFrame* frame) const {
    return frame->format == input_format_ && frame->sample_rate == input_rate_ &&
           av_channel_layout_compare(&frame->ch_layout, &input_layout_) == 0;
  }

  void open_resampler(const AVFrame* frame) {
    // FFmpeg 5.1 takes the layouts without const; it only reads them.
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* made = nullptr;
    int status = swr_alloc_set_opts2(&made, &mono, AV_SAMPLE_FMT_S16, DEFAULT_ANALYSIS_SAMPLE_RATE,
                                     const_cast<AVChannelLayout*>(&frame->ch_layout),
                                     static_cast<AVSampleFormat>(frame->format),
                                     frame->sample_rate, 0, nullptr);
    resampler_.reset(made);
    if (status >= 0) status = swr_init(made);
    if (status < 0) {
      throw MediaError(file_.display_name() + " has sound this program cannot convert (" +
                       libav::error_text(status) + ").");
    }
    input_format_ = frame->format;
    input_rate_ = frame->sample_rate;
    av_channel_layout_uninit(&input_layout_);
    av_channel_layout_copy(&input_layout_, &frame->ch_layout);
  }

  void append(const std::uint8_t** input, int input_count) {
    const int capacity = swr_get_out_samples(resampler_.get(), input_count);
    if (capacity <= 0) return;
    reserve_samples(samples_, samples_.size() + static_cast<std::size_t>(capacity));
    const std::size_t before = samples_.size();
    samples_.resize(before + static_cast<std::size_t>(capacity));
    auto* out = reinterpret_cast<std::uint8_t*>(samples_.data() + before);
    const int written = swr_convert(resampler_.get(), &out, capacity, input, input_count);
    samples_.resize(before + static_cast<std::size_t>(std::max(written, 0)));
  }

  void convert(const AVFrame* frame) {
    if (frame->nb_samples <= 0) return;
    if (!resampler_ || !same_format(frame)) open_resampler(frame);
    append(const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
  }

  void flush_resampler() {
    if (!resampler_) return;
    for (;;) {
      const std::size_t before = samples_.size();
      append(nullptr, 0);
      if (samples_.size() == before) break;
    }
  }

  void check_complete() {
    if (samples_.empty() && !resampler_) {
      throw MediaError(file_.display_name() +
                       " contains no sound that could be decoded: its soundtrack is empty or "
                       "damaged. Copy it from the camera again.");
    }
    const double stated = stated_seconds();
    const double decoded = decoded_seconds();
    const bool cut_short = stated > 0 && stated - decoded > kShortfallSeconds &&
                           stated - decoded > kShortfallShare * stated;
    if (cut_short || index_beyond_end()) {
      throw MediaError(file_.display_name() + " is incomplete: its sound ends after " +
                       minutes_and_seconds(decoded) + " although the file says it lasts " +
                       minutes_and_seconds(stated > 0 ? stated : container_seconds()) +
                       ". It was probably cut short while it was copied or recorded; copy it "
                       "from the camera again.");
    }
  }

  double container_seconds() const {
    const AVFormatContext* format = file_.format();
    return format->duration == AV_NOPTS_VALUE ? 0.0
                                              : static_cast<double>(format->duration) / AV_TIME_BASE;
  }

  // Whether the container's index places sound past the end of the file: a file whose index is
  // at its front and whose data was cut off ends early without any read error.
  bool index_beyond_end() const {
    const int entries = avformat_index_get_entries_count(stream_);
    if (entries <= 0 || file_.format()->pb == nullptr) return false;
    const std::int64_t size = avio_size(file_.format()->pb);
    if (size <= 0) return false;
    const AVIndexEntry* last = avformat_index_get_entry(stream_, entries - 1);
    return last != nullptr && last->pos + last->size > size;
  }

  MediaFile& file_;
  AVStream* stream_;
  libav::CodecContext decoder_;
  libav::Packet packet_;
  libav::Frame frame_;
  libav::Resampler resampler_;
  int input_format_ = -1;
  int input_rate_ = 0;
  AVChannelLayout input_layout_{};
  SampleArray samples_;
};

}  // namespace

SampleArray decode_soundtrack(MediaFile& file) {
  const int stream = file.chosen_stream(AVMEDIA_TYPE_AUDIO);
  if (stream < 0) {
    throw MediaError(file.display_name() +
                     " has no sound. The start beep and the shots are found in the sound, so "
                     "record with sound on, or leave this video out.");
  }
  file.read_only_stream(stream);
  return SoundtrackDecoder(file, stream).run();
}

}  // namespace vezureda_dederoza::detection
