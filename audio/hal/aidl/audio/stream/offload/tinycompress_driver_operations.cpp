// Plays encoded or PCM data through a compress device, with gains, playback rate and positions
// going through mixer controls beside it. OpenCompressLocked opens the device and sends the stored
// settings, the first successful Write starts it, and CloseCompress stops and closes it. One mutex
// guards the handle and settings, but the blocking waits release it while they sleep so that
// Write, Pause and Flush can get in. A count of calls in progress lets Flush and CloseCompress
// wait for those sleepers, and the started and paused flags tell a woken sleeper why it returned.
#define LOG_TAG "AHal::TinycompressDriverOperations"

#include "audio/hal/aidl/audio/stream/offload/tinycompress_driver_operations.h"

#include <android-base/logging.h>
#include <android-base/properties.h>
#include <errno.h>
#include <media/stagefright/foundation/MediaDefs.h>
#include <time.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

using ::aidl::android::media::audio::common::AudioPlaybackRate;

constexpr const char* kTag = "AHal::TinycompressDriverOperations";
constexpr uint32_t kPcmFragmentSize = 1048576;
constexpr uint32_t kCompressedFragmentSize = 131072;
constexpr uint32_t kOpusReserved = 0xA0CC0001;

// These names decide three things together: the codec id, the fragment layout and the PCM format
// words. GetFrameSize lists the same names again, so a new PCM type has to be added there as well.
bool IsPcmTypeName(std::string_view format) {
  return format == "DEFAULT" || format == "INT_16_BIT" || format == "INT_24_BIT" ||
         format == "INT_32_BIT" || format == "FIXED_Q_8_24" || format == "FLOAT_32_BIT";
}

uint32_t CodecId(std::string_view format) {
  if (format == android::MEDIA_MIMETYPE_AUDIO_MPEG) return SND_AUDIOCODEC_MP3;
  if (format == android::MEDIA_MIMETYPE_AUDIO_AAC || format == android::MEDIA_MIMETYPE_AUDIO_AAC_LC ||
      format == android::MEDIA_MIMETYPE_AUDIO_AAC_HE_V1 ||
      format == android::MEDIA_MIMETYPE_AUDIO_AAC_HE_V2) {
    return SND_AUDIOCODEC_AAC;
  }
  if (format == android::MEDIA_MIMETYPE_AUDIO_VORBIS) return SND_AUDIOCODEC_VORBIS;
  if (IsPcmTypeName(format)) return SND_AUDIOCODEC_PCM;
  // Formats without an id of their own, Opus among them, end here; the constructor then marks Opus
  // through a reserved codec word.
  return SND_AUDIOCODEC_BESPOKE;
}

void FillPcmFormat(std::string_view format, snd_codec* codec) {
  codec->reserved[1] = 1;
  if (format == "DEFAULT") {
    codec->reserved[0] = 0;
  } else if (format == "INT_16_BIT") {
    codec->reserved[0] = 1;
  } else if (format == "INT_24_BIT") {
    codec->reserved[0] = 2;
  } else if (format == "INT_32_BIT") {
    codec->reserved[0] = 3;
  } else if (format == "FLOAT_32_BIT") {
    // INT_32_BIT and FLOAT_32_BIT share the value 3, and only reserved[1] tells them apart.
    codec->reserved[0] = 3;
    codec->reserved[1] = 0;
  } else {
    LOG(ERROR) << __func__ << ": unsupported PCM type";
    codec->reserved[0] = 0;
  }
}

// Q23 fixed point of a gain, within the control's 32-bit range.
int GainToQ23(float gain) {
  // A gain of 1.0 becomes 8388608 and 0.5 becomes 4194304. From 256.0 up the product reaches 2^31
  // and is held at the largest int, since converting a float that does not fit is undefined. NaN
  // would slip through both comparisons, so it is turned into silence first.
  if (std::isnan(gain)) return 0;
  const float value = gain * 8388608.0f;
  if (value >= static_cast<float>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  if (value <= static_cast<float>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int>(static_cast<int64_t>(value));
}

int64_t MonotonicNs() {
  timespec ts{};
  // A failed clock read gives -1, which callers pass on as the time.
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return -1;
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

}  // namespace

// Counts a call that uses the compress handle, also while that call has released the mutex to
// block. WaitForUsersLocked watches the count, so closing can wait until the handle is no longer
// in use.
class TinycompressDriverOperations::UsingScope {
 public:
  UsingScope(TinycompressDriverOperations& driver) : driver_(driver) { ++driver_.using_count_; }
  // Call with the driver mutex held.
  ~UsingScope() {
    // Callers declare the scope after their lock, so it is destroyed first and the mutex is still
    // held here. Changing the count under the mutex means a waiter cannot miss the notification
    // between its check and its sleep.
    --driver_.using_count_;
    driver_.using_condition_.notify_all();
  }

 private:
  TinycompressDriverOperations& driver_;
};

TinycompressDriverOperations::TinycompressDriverOperations(utils::mixer::Mixer& mixer, int card,
                                                           int device, std::string format,
                                                           int channels, int sample_rate,
                                                           int bit_rate)
    : mixer_(mixer),
      card_(card),
      device_(device),
      format_(std::move(format)),
      channels_(channels),
      sample_rate_(sample_rate),
      bit_rate_(bit_rate) {
  // The parameter has been moved from by now, so the member is read from here on.
  codec_.id = CodecId(format_);
  if (format_ == android::MEDIA_MIMETYPE_AUDIO_OPUS) {
    codec_.reserved[0] = kOpusReserved;
  } else if (IsPcmTypeName(format_)) {
    FillPcmFormat(format_, &codec_);
  }
  codec_.ch_in = codec_.ch_out = static_cast<uint32_t>(channels_);
  codec_.sample_rate = static_cast<uint32_t>(sample_rate_);
  codec_.bit_rate = static_cast<uint32_t>(bit_rate_);
  // The configuration points at the member codec_, which therefore has to live as long as config_
  // does.
  config_.codec = &codec_;
  // PCM gets fragments of 1 MiB, 4 MiB in total with the property's default of 4; encoded data
  // gets 4 * 128 KiB = 512 KiB.
  if (codec_.id == SND_AUDIOCODEC_PCM) {
    config_.fragment_size = kPcmFragmentSize;
    config_.fragments =
        static_cast<uint32_t>(android::base::GetIntProperty(kPcmFragmentCountProperty, 4));
  } else {
    config_.fragment_size = kCompressedFragmentSize;
    config_.fragments = 4;
  }
}

bool TinycompressDriverOperations::IsSettingPlaybackRateSupported(utils::mixer::Mixer& mixer) {
  return mixer.HasControl(kPlaybackRateControl);
}

bool TinycompressDriverOperations::IsSettingPlaybackRateSupported() {
  return IsSettingPlaybackRateSupported(mixer_);
}

// compress_open can return a handle that is not null but failed to open, so both checks are
// needed.
bool TinycompressDriverOperations::IsReadyLocked() const {
  return compress_ != nullptr && is_compress_ready(compress_);
}

// Needs the mutex and a ready handle. It leaves metadata_pending_ alone; Write and PartialDrain
// clear that flag themselves once this succeeds.
bool TinycompressDriverOperations::SendGaplessMetadataLocked() {
  LOG(INFO) << "SendGaplessMetadata: update gapless metadata delay = " << encoder_delay_
            << ", padding = " << encoder_padding_;
  gapless_metadata_.encoder_delay = static_cast<uint32_t>(encoder_delay_);
  gapless_metadata_.encoder_padding = static_cast<uint32_t>(encoder_padding_);
  if (compress_set_gapless_metadata(compress_, &gapless_metadata_) != 0) {
    LOG(ERROR) << "SendGaplessMetadata: compress_set_gapless_metadata error = "
               << compress_get_error(compress_);
    return false;
  }
  return true;
}

bool TinycompressDriverOperations::SendVolumesLocked() {
  // Without a handle this counts as success: the gains are already stored, and OpenCompressLocked
  // sends them at the next open.
  if (compress_ == nullptr) {
    LOG(DEBUG) << "SendVolumes: no started compress stream, skip sending volumes";
    return true;
  }
  const float left = gain_left_.load();
  const float right = gain_right_.load();
  const int left_value = GainToQ23(left);
  const int right_value = GainToQ23(right);
  LOG(INFO) << "SendVolumes: set volume (" << left << ", " << right << ") = [" << left_value
            << ", " << right_value << "]";
  if (!mixer_.SetIntegerArray(kGainControl, {left_value, right_value})) {
    LOG(ERROR) << "SendVolumes: set volume failed";
    return false;
  }
  return true;
}

// The four words are the bits of the speed, the bits of the pitch, the stretch mode and the
// fallback mode, so index 3 is the caller's wish for the case of failure. A refused rate is
// reported as an error only in FAIL mode; with other modes the answer is true although the control
// was not set.
bool TinycompressDriverOperations::SendPlaybackRateLocked() {
  std::vector<int> words;
  for (int64_t word : playback_rate_) words.push_back(static_cast<int>(word));
  if (mixer_.SetIntegerArray(kPlaybackRateControl, words)) return true;
  const auto fallback = static_cast<AudioPlaybackRate::TimestretchFallbackMode>(playback_rate_[3]);
  if (fallback == AudioPlaybackRate::TimestretchFallbackMode::FAIL) return false;
  if (fallback == AudioPlaybackRate::TimestretchFallbackMode::MUTE) {
    LOG(WARNING) << "SendPlaybackRate: failed to set playback rate, the stream might be muted";
  }
  return true;
}

// The eight zero bytes match the 64-bit counters that are read back from these controls. A failure
// is only logged, so it does not stop the open.
void TinycompressDriverOperations::ResetOffloadPositionLocked() {
  const uint8_t zeros[8] = {};
  if (!mixer_.SetByteArray(kPositionControl, zeros, sizeof(zeros))) {
    LOG(ERROR) << "ResetOffloadPosition: failed to reset offload position";
  }
  if (!mixer_.SetByteArray(kDecoderPositionControl, zeros, sizeof(zeros))) {
    LOG(ERROR) << "ResetOffloadPosition: failed to reset decoder read position";
  }
}

// Expects the mutex to be held and fails on a device that is already open. A leftover handle that
// is not ready is closed first, so it does not leak when compress_ is replaced.
bool TinycompressDriverOperations::OpenCompressLocked() {
  const char* kOperation = "OpenCompressLocked";
  if (IsReadyLocked()) {
    LOG(ERROR) << kOperation << ": has already been opened";
    return false;
  }
  if (compress_ != nullptr) compress_close(compress_);
  compress_ = compress_open(static_cast<unsigned>(card_), static_cast<unsigned>(device_),
                            COMPRESS_IN, &config_);
  if (!IsReadyLocked()) {
    LOG(ERROR) << kOperation << ": compress_ (" << static_cast<const void*>(compress_)
               << ") is not ready";
    if (compress_ != nullptr) compress_close(compress_);
    compress_ = nullptr;
    return false;
  }
  // Sent after compress_ is set, since both helpers work on the new handle. Failing here undoes
  // the open, whereas the playback rate below may fail without harm to it.
  if (!SendGaplessMetadataLocked() || !SendVolumesLocked()) {
    compress_close(compress_);
    compress_ = nullptr;
    return false;
  }
  SendPlaybackRateLocked();
  // The controls are reset at the first successful open only; reopening after a stop leaves them
  // as they are.
  if (!positions_reset_) {
    ResetOffloadPositionLocked();
    LOG(INFO) << kOperation << ": reset offload positions to 0";
    positions_reset_ = true;
  }
  LOG(INFO) << kOperation << ": successfully";
  return true;
}

void TinycompressDriverOperations::WaitForUsersLocked(std::unique_lock<std::mutex>& lock,
                                                      bool debug, const char* operation) {
  if (using_count_ == 0) return;
  const auto severity = debug ? android::base::DEBUG : android::base::INFO;
  LOG(severity) << operation << (debug ? ": wait for using count " : ": wait using count = ")
                << using_count_.load() << (debug ? " getting down" : "");
  // The wait releases the mutex, which the blocked calls need in order to finish and lower the
  // count. It ends after kWaitTimeout at the latest, whatever the count is then.
  using_condition_.wait_for(lock, kWaitTimeout, [this] { return using_count_ == 0; });
  LOG(severity) << operation << (debug ? ": wait done using count is " : ": wait done using count = ")
                << using_count_.load();
}

// The order matters: clearing started_ first tells WaitForBuffer that an error is due to the stop,
// compress_stop then wakes calls blocked in the device, and the handle is closed after waiting for
// them. Stopping last would leave those calls asleep until the timeout. A repeated call finds
// nothing started and no handle, so it has nothing to stop or close.
void TinycompressDriverOperations::CloseCompress() {
  std::unique_lock lock(mutex_);
  if (started_.exchange(false)) {
    LOG(INFO) << __func__ << ": stop compress offload";
    compress_stop(compress_);
  }
  paused_ = false;
  WaitForUsersLocked(lock, false, __func__);
  if (compress_ != nullptr) compress_close(compress_);
  compress_ = nullptr;
}

int TinycompressDriverOperations::Write(uint8_t* buffer, int size) {
  std::lock_guard lock(mutex_);
  UsingScope in_use(*this);
  if (!IsReadyLocked()) {
    LOG(INFO) << __func__ << ": compress not ready";
    // This is -ENODEV, and -22 below is -EINVAL.
    return -19;
  }
  if (buffer == nullptr) return -22;
  // A drop request touches nothing: encoded data cannot be paced by time.
  if (size < 0) return -size;
  // The flag drops only if sending worked. Otherwise the data is written all the same and the next
  // Write tries the metadata again.
  if (metadata_pending_) metadata_pending_ = !SendGaplessMetadataLocked();
  unsigned int available = 0;
  timespec timestamp{};
  unsigned int bytes = static_cast<unsigned int>(size);
  // Asking for no more than the free space keeps compress_write from blocking while the mutex is
  // held. With 131072 bytes offered and 50000 free, 50000 are written and the caller has to offer
  // the rest again. If the query fails, the full size is tried.
  if (compress_get_hpointer(compress_, &available, &timestamp) != 0) {
    LOG(WARNING) << __func__ << ": compress_get_hpointer error = " << compress_get_error(compress_);
  } else {
    bytes = std::min(bytes, available);
  }
  const int written = compress_write(compress_, buffer, bytes);
  if (written < 0) {
    LOG(WARNING) << __func__ << ": compress_write error = " << compress_get_error(compress_);
    return written;
  }
  LOG(VERBOSE) << __func__ << ": write " << written << " bytes";
  // The device is started after the first data is in its buffer, so it has something to play. If
  // starting fails, started_ stays false and the next Write tries again.
  if (!started_) {
    LOG(INFO) << __func__ << ": start the compress offload stream";
    if (compress_start(compress_) != 0) {
      LOG(WARNING) << __func__ << ": compress_start error = " << compress_get_error(compress_);
      return -1;
    }
    started_ = true;
  }
  total_written_ += written;
  return written;
}

bool TinycompressDriverOperations::GetPosition(int64_t& frames, int64_t& time_ns) {
  std::lock_guard lock(mutex_);
  if (!IsReadyLocked()) {
    LOG(INFO) << __func__ << ": compress not ready";
    return false;
  }
  int64_t position = 0;
  // The position comes from a mixer control, not from the compress handle. If it cannot be read,
  // frames keeps the caller's value while the time is still filled in.
  const bool ok = mixer_.GetByteArray(kPositionControl, &position, sizeof(position));
  if (ok) frames = position;
  time_ns = MonotonicNs();
  LOG(VERBOSE) << __func__ << ": frames " << frames << ", time_ns " << time_ns;
  return ok;
}

int TinycompressDriverOperations::GetFrameSize() {
  if (format_ == "DEFAULT") return channels_;
  if (format_ == "INT_16_BIT") return channels_ * 2;
  if (format_ == "INT_24_BIT") return channels_ * 3;
  if (format_ == "INT_32_BIT" || format_ == "FIXED_Q_8_24" || format_ == "FLOAT_32_BIT") {
    return channels_ * 4;
  }
  // Encoded data has no fixed frame, so a byte counts as one and sizes in frames are sizes in
  // bytes.
  return 1;
}

int TinycompressDriverOperations::GetBulkSize() {
  const int frame_size = GetFrameSize();
  // Stereo INT_16_BIT gives 1048576 / 4 = 262144 frames, and encoded data gives 131072. The check
  // avoids dividing by zero when the channel count is 0.
  return frame_size == 0 ? 0 : static_cast<int>(config_.fragment_size / frame_size);
}

int32_t TinycompressDriverOperations::WaitForBuffer() {
  std::unique_lock lock(mutex_);
  UsingScope in_use(*this);
  if (!IsReadyLocked()) {
    LOG(WARNING) << __func__ << ": compress is not ready";
    return kFailed;
  }
  // The handle is copied under the mutex, which is then released because the wait has no time
  // limit; holding it would lock out Write, Pause and Flush. The using count keeps the handle in
  // use in the eyes of CloseCompress meanwhile.
  struct compress* handle = compress_;
  lock.unlock();
  const int result = compress_wait(handle, -1);
  lock.lock();
  if (result == 0) return kDone;
  // An error while still started is real. If Flush or CloseCompress has cleared started_ in the
  // meantime, the wait was cut short by their stop and counts as done.
  if (started_) {
    LOG(WARNING) << __func__ << ": wait for buffer failed, error msg: "
                 << compress_get_error(handle);
    return kFailed;
  }
  return kDone;
}

int32_t TinycompressDriverOperations::PartialDrain() {
  std::unique_lock lock(mutex_);
  UsingScope in_use(*this);
  if (!IsReadyLocked()) {
    LOG(WARNING) << __func__ << ": compress is not ready";
    return kFailed;
  }
  if (!started_) {
    LOG(INFO) << __func__ << ": compress not started, skip drain";
    return kDone;
  }
  LOG(INFO) << __func__ << ": partial drain";
  // The metadata must reach the device before compress_next_track, and that call must come before
  // the partial drain, as the compress interface refuses them out of order.
  if (metadata_pending_) {
    if (!SendGaplessMetadataLocked()) return kFailed;
    metadata_pending_ = false;
  }
  if (compress_next_track(compress_) != 0) {
    LOG(ERROR) << __func__ << ": set next track failed, error : " << compress_get_error(compress_);
    return kFailed;
  }
  struct compress* handle = compress_;
  lock.unlock();
  const int result = compress_partial_drain(handle);
  lock.lock();
  if (result != 0) {
    LOG(ERROR) << __func__ << ": partial drain failed, error : " << compress_get_error(handle);
    return kFailed;
  }
  // The drained track has used up its metadata, so the next Write sends the values for the track
  // that follows.
  metadata_pending_ = true;
  // A pause can also end the drain without an error. Answering kPaused keeps the worker from
  // taking the track as finished.
  if (paused_) {
    LOG(INFO) << __func__ << ": drain returned because of pause";
    return kPaused;
  }
  return kDone;
}

int32_t TinycompressDriverOperations::WaitForEndOfStream() {
  std::unique_lock lock(mutex_);
  UsingScope in_use(*this);
  if (!IsReadyLocked()) {
    LOG(WARNING) << __func__ << ": compress is not ready";
    return kFailed;
  }
  if (!started_) {
    LOG(INFO) << __func__ << ": compress not started, skip drain";
    return kDone;
  }
  lock.unlock();
  {
    // No device call is made here: the method sleeps until Pause signals or kWaitTimeout passes,
    // and the timeout is taken as the end of the stream. mutex_ is released first because Pause
    // needs it before it can take pause_mutex_.
    std::unique_lock pause_lock(pause_mutex_);
    pause_condition_.wait_for(pause_lock, kWaitTimeout, [this] { return paused_.load(); });
  }
  lock.lock();
  // Read again under the mutex, so a Resume that came in between turns the answer into kDone.
  return paused_ ? kPaused : kDone;
}

int32_t TinycompressDriverOperations::Drain() {
  std::unique_lock lock(mutex_);
  ++using_count_;
  // Does by hand what UsingScope does elsewhere: it takes the mutex back if the drain released it,
  // then lowers the count and wakes the waiters. Every return after the count was raised has to go
  // through it, or Flush and CloseCompress would wait for the full timeout.
  auto done = [this, &lock](int32_t result) {
    if (!lock.owns_lock()) lock.lock();
    --using_count_;
    using_condition_.notify_all();
    return result;
  };
  if (!IsReadyLocked()) {
    LOG(WARNING) << __func__ << ": compress is not ready";
    return done(kFailed);
  }
  if (!started_) {
    LOG(INFO) << __func__ << ": compress not started, skip drain";
    return done(kDone);
  }
  struct compress* handle = compress_;
  lock.unlock();
  const int result = compress_drain(handle);
  return done(result == 0 ? kDone : kFailed);
}

bool TinycompressDriverOperations::Pause() {
  std::lock_guard lock(mutex_);
  if (!IsReadyLocked()) {
    LOG(INFO) << __func__ << ": compress not ready";
    return false;
  }
  // Set before pause_mutex_ is taken. A thread in WaitForEndOfStream therefore either sees the
  // flag when it checks or is already asleep when the notification comes, and cannot miss both.
  paused_ = true;
  std::lock_guard pause_lock(pause_mutex_);
  pause_condition_.notify_all();
  return compress_pause(compress_) == 0;
}

bool TinycompressDriverOperations::Resume() {
  std::lock_guard lock(mutex_);
  if (!IsReadyLocked()) {
    LOG(INFO) << __func__ << ": compress not ready";
    return false;
  }
  const bool ok = compress_resume(compress_) == 0;
  // From here on PartialDrain and WaitForEndOfStream answer kDone again instead of kPaused.
  paused_ = false;
  return ok;
}

bool TinycompressDriverOperations::Flush() {
  std::unique_lock lock(mutex_);
  if (!IsReadyLocked()) {
    LOG(INFO) << __func__ << ": compress not ready";
    return false;
  }
  // Cleared before the stop so that a WaitForBuffer woken by it answers kDone. The handle stays
  // open, and the next Write starts the device again.
  started_ = false;
  paused_ = false;
  if (compress_stop(compress_) != 0) {
    LOG(ERROR) << __func__ << ": compress_stop failed";
    return false;
  }
  // Data written after the flush needs the gapless values again, so the next Write sends them
  // first.
  metadata_pending_ = true;
  // Gives calls that the stop has just woken a chance to take the mutex and leave before the count
  // is checked.
  lock.unlock();
  lock.lock();
  WaitForUsersLocked(lock, true, __func__);
  return true;
}

bool TinycompressDriverOperations::SetVolume(const std::vector<float>& gains) {
  if (gains.empty()) {
    LOG(ERROR) << __func__ << ": no gains";
    return false;
  }
  std::lock_guard lock(mutex_);
  // A single gain serves both sides: {0.5} sends 4194304 twice. Gains after the second are
  // ignored. The values are stored before sending, so they also apply at the next open.
  gain_left_ = gains[0];
  gain_right_ = gains[0];
  if (gains.size() < 2) {
    LOG(WARNING) << __func__ << ": gains size is not 2";
  } else {
    gain_right_ = gains[1];
  }
  return SendVolumesLocked();
}

std::vector<float> TinycompressDriverOperations::GetVolume() {
  // Reads atomics, so it needs no lock and does not wait for a Write in progress.
  return {gain_left_.load(), gain_right_.load()};
}

// Only stores the values. They go out with the next Write or PartialDrain, or at the next open, so
// success here says nothing about the device.
bool TinycompressDriverOperations::SetPlaybackMetadata(int delay_frames, int padding_frames) {
  std::lock_guard lock(mutex_);
  encoder_delay_ = delay_frames;
  encoder_padding_ = padding_frames;
  metadata_pending_ = true;
  return true;
}

bool TinycompressDriverOperations::SetPlaybackRate(const AudioPlaybackRate& rate) {
  std::lock_guard lock(mutex_);
  int32_t speed = 0, pitch = 0;
  // The control takes integers, so the bits of each float are copied, not its value: 1.0 is sent
  // as 1065353216 (0x3F800000). A cast would lose the fraction.
  memcpy(&speed, &rate.speed, sizeof(speed));
  memcpy(&pitch, &rate.pitch, sizeof(pitch));
  // Stored before sending, so OpenCompressLocked can send the same rate again at the next open.
  // The order of the words is fixed, as SendPlaybackRateLocked reads the fallback mode from the
  // last one.
  playback_rate_ = {speed, pitch, static_cast<int32_t>(rate.timestretchMode),
                    static_cast<int32_t>(rate.fallbackMode)};
  return SendPlaybackRateLocked();
}

std::string TinycompressDriverOperations::CodecToString(const snd_codec& codec) {
  std::ostringstream out;
  out << "{id: " << codec.id << ", ch_in: " << codec.ch_in << ", ch_out: " << codec.ch_out
      << ", sample_rate: " << codec.sample_rate << ", bit_rate: " << codec.bit_rate << "}";
  return out.str();
}

std::string TinycompressDriverOperations::ConfigToString(const compr_config& config) {
  return "{fragment_size: " + std::to_string(config.fragment_size) +
         ", fragments: " + std::to_string(config.fragments) + "}";
}

// Locks the mutex itself, so a caller must not hold it.
void TinycompressDriverOperations::DumpFields(const utils::DumpsysInfo& info) {
  std::lock_guard lock(mutex_);
  utils::Dumpsys(info, kTag) << "Tinycompress operations:";
  const utils::DumpsysInfo deeper = info.Deeper(4);
  utils::Dumpsys(deeper, kTag) << "Card index: " << card_;
  utils::Dumpsys(deeper, kTag) << "Device index: " << device_;
  utils::Dumpsys(deeper, kTag) << "Encoding: " << format_;
  utils::Dumpsys(deeper, kTag) << "Channel count: " << channels_;
  utils::Dumpsys(deeper, kTag) << "Sampling rate: " << sample_rate_;
  utils::Dumpsys(deeper, kTag) << "Bit rate: " << bit_rate_;
  utils::Dumpsys(deeper, kTag) << "Encoder delay: " << encoder_delay_;
  utils::Dumpsys(deeper, kTag) << "Encoder padding: " << encoder_padding_;
  utils::Dumpsys(deeper, kTag) << "SND codec: " << CodecToString(codec_);
  utils::Dumpsys(deeper, kTag) << "Compr config: " << ConfigToString(config_);
  utils::Dumpsys(deeper, kTag) << "Started: " << (started_ ? 1 : 0);
  utils::Dumpsys(deeper, kTag) << "Total transmit bytes: " << total_written_;
  utils::Dumpsys(deeper, kTag) << "Gains: " << gain_left_.load() << ", " << gain_right_.load();
  utils::Dumpsys(deeper, kTag) << "Position resetted:" << (positions_reset_ ? 1 : 0);
}

void TinycompressDriverOperations::Dump(const utils::DumpsysInfo& info) { DumpFields(info); }

// Expects the caller to hold the mutex, which lets a subclass add fields of its own under the same
// lock.
void TinycompressDriverOperations::PutYamlFields(utils::dumpsys::YamlMapping& yaml) {
  yaml.Put("Card index", card_);
  yaml.Put("Device index", device_);
  yaml.Put("Encoding", format_);
  yaml.Put("Channel count", channels_);
  yaml.Put("Sampling rate", sample_rate_);
  yaml.Put("Bit rate", bit_rate_);
  yaml.Put("Encoder delay", encoder_delay_);
  yaml.Put("Encoder padding", encoder_padding_);
  yaml.Put("SND codec", CodecToString(codec_));
  yaml.Put("Compr config", ConfigToString(config_));
  yaml.Put("Started", started_.load());
  yaml.Put("Total transmit bytes", static_cast<long long>(total_written_));
  char gains[64];
  snprintf(gains, sizeof(gains), "[%f, %f]", gain_left_.load(), gain_right_.load());
  yaml.Put("Gains", std::string(gains));
  yaml.Put("Position resetted", positions_reset_);
}

std::string TinycompressDriverOperations::ToYaml() {
  std::lock_guard lock(mutex_);
  utils::YamlMapping yaml;
  PutYamlFields(yaml);
  return yaml.ToString();
}

OffloadDriverOperations::~OffloadDriverOperations() { CloseCompress(); }

bool OffloadDriverOperations::Start() {
  std::lock_guard lock(mutex_);
  // Switches the MMAP mode off before opening, in case it was left on. Start only opens the
  // device; playback begins with the first Write.
  mixer_.SetIntegerValue(kMmapOffloadEnableControl, 0);
  return OpenCompressLocked();
}

bool OffloadDriverOperations::Stop() {
  // Closes the device instead of pausing it, so the next Start opens it afresh and sends the
  // stored gains, metadata and rate again.
  CloseCompress();
  return true;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
